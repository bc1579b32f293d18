// The compiled part of Boost.Asio, its TLS layer and Boost.Beast, for every
// target that links quorvane_boost_net (see CMakeLists.txt).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
