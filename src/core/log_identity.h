#pragma once
// The one-line build identity, logged at start and shown on request:
// "Quobrix 1.0.0 · frozen=False · Linux-6.1.0-…-x86_64 #1 SMP … · GCC 12.2.0 ·
//  Qt 6.4.2 · has: arrays,avif,… · cache encrypted=True"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace plx_log {

struct IdentityParts {
    QString version;                     // empty: "?"
    bool frozen = false;                 // a packaged build
    std::optional<QString> platform;     // name, release and version of the system
    QString short_platform;              // when the description is unknown
    QString toolchain;                   // compiler and its version
    std::optional<QString> qt_version;   // part left out when unknown
    QStringList true_flags;              // capability flag names that are true
    QStringList unprobed_flags;          // flags not decided yet: their decoders are not loaded
    std::optional<bool> cache_encrypted; // part left out when unknown
};

// The parts joined by " · ".
QString compose_identity(const IdentityParts& parts);
// This build's identity. The flags that need the image decoders are named as
// not probed until something in this process has asked for them
// (capabilities.h): the identity alone never loads a decoder.
QString build_identity();

// The store module tells whether the hash cache fell back to plain SQLite;
// until one is registered the cache counts as not fallen back. A reader
// that answers nothing leaves the cache part out.
void set_cache_fallback_reader(std::function<std::optional<bool>()> fell_back);

}  // namespace plx_log
