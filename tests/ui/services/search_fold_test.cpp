// The search key: full case folding, compatibility decomposition, and
// non-spacing marks removed, so a query finds text with or without accents
// in any case.

#include "ui/services/search_fold.h"

#include <gtest/gtest.h>

using plx_ui::search_fold;

TEST(SearchFold, FoldsCaseAccentsAndCompatibilityForms) {
    struct Case { const char16_t* in; const char16_t* out; };
    const Case cases[] = {
        {u"", u""},
        {u"\u00C9t\u00E9 \u00E9T\u00C9 ete", u"ete ete ete"},       // accented capital, small and plain e
        {u"Stra\u00DFe", u"strasse"},                               // the sharp s folds to "ss"
        {u"STRA\u1E9EE", u"strasse"},                               // and so does its capital
        {u"\uFB01le", u"file"},                                     // ligature
        {u"\u0149", u"\u02BCn"},                                    // full folding: one letter to two
        {u"\u1D2C", u"a"},                                          // decomposes to a capital: folded again
        {u"\u0928\u093F", u"\u0928\u093F"},                          // a spacing vowel sign stays
        {u"\U0001D400", u"a"},                                      // beyond the basic plane
    };
    for (const Case& c : cases)
        EXPECT_EQ(search_fold(QString::fromUtf16(c.in)), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}
