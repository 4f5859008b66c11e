#include "app/quorvale_app.h"

// The one application object. AfxWinMain runs its InitInstance.
CQuorvaleApp theApp;
