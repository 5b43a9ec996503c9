// Tdat: the store's display zone (see store/display_zone.h).
#include "store/display_zone.h"
#include "store/uData.h"

store::StoreZone Tdat::displayZone() {
    return store::storeZone(conn);
}

void Tdat::setDisplayZone(const std::string& zone) {
    store::setStoreZone(conn, zone);
}
