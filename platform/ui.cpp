#include "platform/ui.h"

namespace ui {

namespace {

// The replacement a test installed, or null for the platform's own services.
CUserInterface* g_pOverride = nullptr;

} // namespace

CUserInterface& Ui() {
    return g_pOverride ? *g_pOverride : PlatformUi();
}

CScopedUiOverride::CScopedUiOverride(CUserInterface& replacement) : m_pPrevious(g_pOverride) {
    g_pOverride = &replacement;
}

CScopedUiOverride::~CScopedUiOverride() {
    g_pOverride = m_pPrevious;
}

} // namespace ui
