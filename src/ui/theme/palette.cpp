/*
 * Builds the dark, light and high-contrast palettes and translates between tokens and their names.
 * The dark and light makers feed a table of grounds, an accent set and a sidebar colour through
 * from_parts, which derives the remaining panel tokens from those. High contrast starts from the
 * finished dark palette, may take accents from the live one, and then overwrites the grounds and
 * inks. The enum order of Token ties everything together: it indexes the palette values and the
 * name table alike.
 */
#include "ui/theme/palette.h"

#include "ui/theme/colours.h"
#include "ui/theme/live_palette.h"

#include <algorithm>

namespace plx_theme {

namespace {

// Position is meaning here: entry i names the token with value i, and lookups in both directions
// rely on it. A token added in the middle of the enum needs its name at the same place. Too few
// names would still compile and leave empty views at the end. The enumerator delete_ is named
// "delete", without the underscore.
constexpr std::array<QStringView, TOKEN_COUNT> NAMES = {
    u"bg",        u"field",         u"surface",      u"plate",      u"card",          u"elevated",
    u"hover",     u"border",        u"text",         u"text_dim",   u"disabled_ink",  u"delete",
    u"lock",      u"accent",        u"accent2",      u"keep",       u"keep_text",     u"sidebar",
    u"panel_surface", u"panel_border", u"panel_text", u"panel_dim", u"panel_field",   u"panel_accent",
    u"panel_accent2", u"panel_fill", u"panel_track"};

// The thirteen ground and ink tokens that the dark and light palettes set
// before their accent set and panel tokens.
struct Grounds {
    QStringView bg, field, surface, plate, card, elevated, hover, border, text, text_dim, disabled_ink, delete_, lock;
};
// Values are matched to the members of Grounds by position alone. All members have the same type,
// so two swapped colours would compile unnoticed.
constexpr Grounds DARK_GROUNDS = {u"#0E0E0D", u"#141413", u"#1C1C1B", u"#1E1E1D", u"#262625",
                                  u"#313130", u"#363534", u"#5E5D59", u"#EDEDED", u"#A9A9A7",
                                  u"#676765", u"#F0798A", u"#7FB2D9"};
// Field, surface and elevated share one white here, so in the light palette those three grounds
// cannot be told apart by fill, only by border or by what lies around them.
constexpr Grounds LIGHT_GROUNDS = {u"#DEDCD7", u"#FFFFFF", u"#FFFFFF", u"#E7E5E1", u"#F7F6F4",
                                   u"#FFFFFF", u"#ECEAE6", u"#92908A", u"#1B1A18", u"#565553",
                                   u"#959493", u"#A3202F", u"#1F5FA8"};

// Fills all 27 tokens: thirteen from the grounds, four from the accent set, the sidebar as given,
// and nine panel tokens copied from tokens already stored in p. That is why the panel lines come
// last; moved above the others, they would copy empty texts.
Palette from_parts(const Grounds& g, const AccentSet& a, QStringView sidebar) {
    Palette p;
    const auto put = [&](Token t, QStringView v) { p[t] = v.toString(); };
    put(Token::bg, g.bg);
    put(Token::field, g.field);
    put(Token::surface, g.surface);
    put(Token::plate, g.plate);
    put(Token::card, g.card);
    put(Token::elevated, g.elevated);
    put(Token::hover, g.hover);
    put(Token::border, g.border);
    put(Token::text, g.text);
    put(Token::text_dim, g.text_dim);
    put(Token::disabled_ink, g.disabled_ink);
    put(Token::delete_, g.delete_);
    put(Token::lock, g.lock);
    put(Token::accent, a.accent);
    put(Token::accent2, a.accent2);
    put(Token::keep, a.keep);
    put(Token::keep_text, a.keep_text);

    // The panel tokens follow the other tokens; a light sidebar takes the
    // hover ground for its raised parts and tracks.
    const bool light_sidebar = _relative_luminance(sidebar) > LIGHT_LUMINANCE;
    put(Token::sidebar, sidebar);
    // The luminance of the sidebar picks the source. With the dark grounds and a sidebar at or
    // below the threshold, the raised parts take elevated, #313130, and the tracks below take
    // field, #141413. Above the threshold both take hover, which is #ECEAE6 in the light grounds.
    p[Token::panel_surface] = p[light_sidebar ? Token::hover : Token::elevated];
    p[Token::panel_border] = p[Token::border];
    p[Token::panel_text] = p[Token::text];
    p[Token::panel_dim] = p[Token::text_dim];
    p[Token::panel_field] = p[Token::field];
    p[Token::panel_accent] = p[Token::accent];
    p[Token::panel_accent2] = p[Token::accent2];
    p[Token::panel_fill] = p[Token::keep];
    p[Token::panel_track] = p[light_sidebar ? Token::hover : Token::field];
    return p;
}

}  // namespace

// Casting the index back to Token works because the enumerators start at 0 and have no gaps or
// explicit values.
const std::array<Token, TOKEN_COUNT> ALL_TOKENS = [] {
    std::array<Token, TOKEN_COUNT> all{};
    for (std::size_t i = 0; i < TOKEN_COUNT; ++i) all[i] = static_cast<Token>(i);
    return all;
}();

// Same order as the tail of the enum from sidebar on; a panel token added there has to be added
// here and in the array size by hand.
const std::array<Token, 10> PANEL_KEYS = {Token::sidebar,      Token::panel_surface, Token::panel_border,
                                          Token::panel_text,   Token::panel_dim,     Token::panel_field,
                                          Token::panel_accent, Token::panel_accent2, Token::panel_fill,
                                          Token::panel_track};

QStringView token_name(Token token) { return NAMES[static_cast<std::size_t>(token)]; }

std::optional<Token> token_named(QStringView name) {
    // The comparison is exact and case-sensitive: "field" is found at index 1 and becomes
    // Token::field, while "Field" and "delete_" give nullopt.
    const auto it = std::find(NAMES.begin(), NAMES.end(), name);
    if (it == NAMES.end()) return std::nullopt;
    return static_cast<Token>(it - NAMES.begin());
}

// One token with a text is enough to make this false, so a palette that is not empty may still
// lack tokens; readers of a partial palette check each token they need.
bool Palette::empty() const {
    return std::all_of(values_.begin(), values_.end(), [](const QString& v) { return v.isEmpty(); });
}

Palette make_dark() { return from_parts(DARK_GROUNDS, AURA, u"#242423"); }

Palette make_light() { return from_parts(LIGHT_GROUNDS, AURA_LIGHT, u"#FFFFFF"); }

// Works in three layers: the dark palette, then accents of the live palette, then the fixed
// colours. The last two layers touch different tokens, so a carried-over accent is never
// overwritten. Delete, lock, keep, keep_text, panel_accent2 and panel_fill are in neither layer
// and keep their dark values.
Palette make_high_contrast() {
    Palette p = make_dark();
    // Holding the shared pointer keeps the palette alive through the reads below. Null and empty
    // are ruled out before is_light looks at the colours.
    const std::shared_ptr<const Palette> live = DARK().snapshot();
    if (live && !live->empty() && !is_light(*live)) {
        // An absent accent in the live palette leaves the dark default in place, so the result has
        // no empty token.
        for (Token t : {Token::accent, Token::accent2, Token::panel_accent})
            if (!(*live)[t].isEmpty()) p[t] = (*live)[t];
    }
    // The panel tokens are listed beside the tokens they usually follow, because from_parts has
    // already made its copies: changing border here does not reach panel_border. A pair such as
    // text_dim and panel_dim has to be edited together to stay equal.
    const std::pair<Token, QStringView> fixed[] = {
        {Token::bg, u"#000000"},          {Token::surface, u"#0A0A0A"},      {Token::sidebar, u"#000000"},
        {Token::panel_surface, u"#1C1C1C"}, {Token::panel_border, u"#7C7C8A"}, {Token::panel_text, u"#FFFFFF"},
        {Token::panel_dim, u"#D2D2DA"},   {Token::panel_field, u"#0A0A0A"},  {Token::panel_track, u"#1C1C1C"},
        {Token::card, u"#0D0D0D"},        {Token::elevated, u"#1C1C1C"},     {Token::plate, u"#141414"},
        {Token::hover, u"#1F1F1F"},       {Token::border, u"#7C7C8A"},       {Token::text, u"#FFFFFF"},
        {Token::text_dim, u"#D2D2DA"},    {Token::disabled_ink, u"#9A9A98"}, {Token::field, u"#0A0A0A"}};
    for (const auto& [t, v] : fixed) p[t] = v.toString();
    return p;
}

}  // namespace plx_theme
