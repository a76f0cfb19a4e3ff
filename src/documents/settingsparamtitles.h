#pragma once

#include <QString>
#include <QtGlobal>

// The settings form's caption of a parameter (by SettingsParamId), for reports and
// lists outside the form; empty for an id out of range.
QString settingsParamTitle(quint8 id);
