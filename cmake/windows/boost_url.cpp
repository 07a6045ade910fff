// Boost.URL has no Windows build here: its sources compile into the cross build instead.
#include <boost/url/src.hpp>
