/*
 * Picks the backend from the call's layout: desktop entries get the xdg catalog; bundles, and any
 * value the switch leaves, get the bundle catalog.
 */
#include "apps/catalog.hpp"

#include "apps/bundles/catalog.hpp"
#include "apps/xdg/catalog.hpp"

namespace pocavel::apps {

std::unique_ptr<Catalog> catalog_for(const places::Call& call) {
    switch (call.layout().catalog) {
        case places::AppCatalog::desktop_entries: return std::make_unique<xdg::DesktopCatalog>(call);
        case places::AppCatalog::bundles: break;
    }
    return std::make_unique<bundles::BundleCatalog>(call);
}

}  // namespace pocavel::apps
