// The non-template part of Asio, compiled here once.
#include <boost/asio/impl/src.hpp>
