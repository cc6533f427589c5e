#pragma once
// The list of sets as it crosses threads in the workers' queued signals. Every
// worker header that carries it includes this first, so its metatype is
// declared once, before any signal uses it.

#include "core/models.h"

#include <QMetaType>

Q_DECLARE_METATYPE(plx_models::ScanResult)
