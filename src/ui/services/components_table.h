#pragma once
// The open-source components this build is made of, as the notices window
// lists them: one row per component, in display order. The rows describe
// what this build links; a build of other components lists those.

#include <QStringView>

#include <array>

namespace plx_ui {

struct ThirdPartyComponent {
    QStringView component;   // shown in bold
    QStringView licence;     // shown beside the name without wrapping
    QStringView address;     // the project's or licence's web page, opened in the browser
    QStringView role;        // what the program uses it for, shown under the name
};

extern const std::array<ThirdPartyComponent, 15> THIRD_PARTY_LICENSES;

// The notices file that ships beside the program, shown after the table.
inline constexpr QStringView THIRD_PARTY_NOTICES_FILE = u"THIRD-PARTY-NOTICES.txt";

}  // namespace plx_ui
