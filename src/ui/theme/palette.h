#pragma once
// Palettes: every colour of the interface comes from one of them. A palette
// maps 27 tokens to colour texts (# and six hexadecimal digits); the makers
// return complete palettes with upper-case digits, except an accent taken
// over from the live palette, which keeps the case it was given.

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace plx_theme {

enum class Token : std::uint8_t {
    bg,             // window ground
    field,          // text fields, ghost and dialog buttons
    surface,        // dialogs, menus, list popups
    plate,          // behind thumbnails, tags, placeholder blocks
    card,           // set cards, the kit dialogs' bars and rails
    elevated,       // tooltips, pressed buttons
    hover,          // a hovered row or control
    border,         // borders; hairlines derive from it
    text,           // main ink
    text_dim,       // secondary ink
    disabled_ink,   // disabled controls
    delete_,        // removal and danger ("delete")
    lock,           // protected files
    accent,
    accent2,
    keep,            // keeper badge, selected segments, primary fills
    keep_text,       // ink on keep and on primary buttons
    sidebar,         // the panel tokens, in PANEL_KEYS order, from here on
    panel_surface,
    panel_border,
    panel_text,
    panel_dim,
    panel_field,
    panel_accent,
    panel_accent2,
    panel_fill,
    panel_track,
};
inline constexpr std::size_t TOKEN_COUNT = 27;

// Every token in table order, and its name ("bg", "text_dim", "delete" …).
extern const std::array<Token, TOKEN_COUNT> ALL_TOKENS;
QStringView token_name(Token token);
// nullopt for a name that is not a token.
std::optional<Token> token_named(QStringView name);

// The side-panel tokens, in their documented order.
extern const std::array<Token, 10> PANEL_KEYS;

// A value: copies are independent. An empty text means the token is absent.
class Palette {
public:
    const QString& operator[](Token t) const { return values_[static_cast<std::size_t>(t)]; }
    QString& operator[](Token t) { return values_[static_cast<std::size_t>(t)]; }
    // True when no token holds a colour.
    bool empty() const;
    bool operator==(const Palette&) const = default;

private:
    std::array<QString, TOKEN_COUNT> values_;
};

// The accent sets merged into the dark and light palettes.
struct AccentSet {
    QStringView accent, accent2, keep, keep_text;
};
inline constexpr AccentSet AURA = {u"#B9B4D9", u"#8F8AB5", u"#413B6B", u"#FFFFFF"};
inline constexpr AccentSet AURA_LIGHT = {u"#3F3A66", u"#57527F", u"#332E54", u"#FFFFFF"};

// A fresh palette on each call.
Palette make_dark();
Palette make_light();
// Dark with the fixed high-contrast grounds and inks. A custom accent of a
// dark live palette (accent, accent2, panel_accent) carries over; from a
// light live palette the dark defaults stay.
Palette make_high_contrast();

}  // namespace plx_theme
