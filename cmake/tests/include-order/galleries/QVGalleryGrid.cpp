// The gallery under a name the layer order does not know: its upward include
// would go unread.
#include "app/QVApp.h"
