#pragma once

// The breakdown now lives with the other Smart Downloads views.
#include "ui/downloads/SmartDownloadsBreakdownView.h"
