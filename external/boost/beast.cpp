// The non-template part of Beast, compiled here once.
#include <boost/beast/src.hpp>
