#include "ui/services/extension_lists.h"

#include <QSet>
#include <QString>

#include <algorithm>

namespace plx_ui {

const std::array<QStringView, 152> NEVER_SHELL_OPEN = {
    // Windows programs, scripts and shortcuts
    u".bat", u".cmd", u".com", u".cpl", u".exe", u".hta", u".inf", u".ins", u".jar", u".js", u".jse", u".lnk",
    u".msc", u".msi", u".msp", u".mst", u".pif", u".ps1", u".ps1xml", u".psc1", u".psm1", u".reg", u".scf",
    u".scr", u".sct", u".shb", u".shs", u".url", u".vb", u".vbe", u".vbs", u".ws", u".wsc", u".wsf", u".wsh",
    // Script languages and compiled scripts
    u".py", u".pyw", u".pyc", u".pyo", u".pyz", u".pyzw", u".pl", u".sh", u".command", u".csh", u".ksh",
    u".zsh", u".bash",
    // Help and web archives
    u".chm", u".hlp", u".mht", u".mhtml", u".website", u".htc",
    // Office documents and add-ins with macros
    u".docm", u".dotm", u".xlsm", u".xltm", u".xlam", u".pptm", u".potm", u".ppam", u".xll", u".wll", u".xla",
    u".xlw", u".ppa", u".iqy", u".slk",
    // Shell and search descriptors
    u".settingcontent-ms", u".searchconnector-ms", u".library-ms", u".appref-ms", u".search-ms", u".glk",
    u".udl", u".wsb", u".rdp", u".job", u".xnk",
    // Application packages and installers
    u".appx", u".appxbundle", u".msix", u".msixbundle", u".diagcab", u".diagcfg", u".jnlp", u".application",
    u".xbap", u".msu", u".desktop", u".appimage", u".run", u".out", u".bin", u".terminal", u".workflow",
    u".app", u".action", u".scpt", u".applescript",
    // Older shell scripting
    u".msh", u".msh1", u".msh2", u".mshxml", u".msh1xml", u".msh2xml",
    // Disk images
    u".iso", u".img", u".vhd", u".vhdx",
    // Themes
    u".theme", u".themepack", u".deskthemepack",
    // Database applications and their shortcuts
    u".accde", u".ade", u".adp", u".mde", u".mdb", u".accdb", u".mad", u".maf", u".mag", u".mam", u".maq",
    u".mar", u".mas", u".mat", u".mau", u".mav", u".maw", u".mcf", u".mda", u".mdt", u".mdw", u".mdz",
    // Other executable or configuration kinds
    u".webpnp", u".bas", u".fxp", u".isp", u".ops", u".plg", u".prf", u".prg", u".ps2", u".ps2xml", u".psc2",
    u".psd1", u".psdm1", u".vbp", u".vsmacros", u".vsw",
};

bool is_never_shell_open(QStringView ext) {
    // Asked for every file a card or menu may open: a hash set, built once.
    static const QSet<QString> endings = [] {
        QSet<QString> set;
        for (QStringView e : NEVER_SHELL_OPEN) set.insert(e.toString());
        return set;
    }();
    return endings.contains(ext.toString());
}

bool is_app_only_decode(QStringView ext) {
    return std::find(APP_ONLY_DECODE_EXTS.begin(), APP_ONLY_DECODE_EXTS.end(), ext) != APP_ONLY_DECODE_EXTS.end();
}

bool is_qt_orient(QStringView ext) { return std::find(QT_ORIENTS.begin(), QT_ORIENTS.end(), ext) != QT_ORIENTS.end(); }

}  // namespace plx_ui
