// Pins the process-wide format settings for one test and restores them afterwards.
#pragma once

#include "platform/rtl/FormatSettings.h"

class FormatSettingsGuard {
public:
    explicit FormatSettingsGuard(const TFormatSettings& pinned) : saved_(FormatSettings) { FormatSettings = pinned; }
    ~FormatSettingsGuard() { FormatSettings = saved_; }
    FormatSettingsGuard(const FormatSettingsGuard&) = delete;
    FormatSettingsGuard& operator=(const FormatSettingsGuard&) = delete;

private:
    TFormatSettings saved_;
};
