// The non-template part of Asio's SSL layer, compiled here once.
#include <boost/asio/ssl/impl/src.hpp>
