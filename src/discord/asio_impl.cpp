// The compiled part of Asio, its TLS layer and Beast, built once for every
// target (they are used in separate-compilation mode; see CMakeLists.txt).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
