/*
 * Opens the user's INI settings; each call hands its caller a new object.
 */
#include "shell/programsettings.h"

std::unique_ptr<QSettings> openProgramSettings()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("zarion"),
                                       QStringLiteral("zarion-monitor"));
}
