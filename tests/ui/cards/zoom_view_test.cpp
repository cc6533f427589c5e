// The viewers' zoom model and its slider: bounds and caps, the one decode of
// the one-to-one picture, a failing decode, the large photo in a pane, the
// slider's settle and release, unknown keys, notches and the wheel.

#include "cards_support.h"
#include "ui/cards/zoom_view.h"
#include "ui/log_capture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <stdexcept>

using namespace plx_ui;
using plx_test::CardsTest;

namespace {

QPixmap solid(int w, int h) {
    QPixmap p(w, h);
    p.fill(Qt::darkCyan);
    return p;
}

// A compare pane in miniature: a label, a path and a decoder that counts.
class FakeViewer : public ZoomHooks {
public:
    explicit FakeViewer(std::optional<QPixmap> peek = std::nullopt, bool throws = false)
        : model(*this, [this, peek, throws](const QString&, int edge) -> std::optional<QPixmap> {
              ++decodes;
              asked_edge = edge;
              if (throws) throw std::runtime_error("broken file");
              return peek;
          }) {}
    QString _zoom_path() const override { return QStringLiteral("/photos/a.jpg"); }
    QLabel* _zoom_label() const override { return const_cast<QLabel*>(&label); }
    void _zoom_announce(double z) override { announced.push_back(z); }
    // No scroll area, no own fit or drawing: the model's own ways.
    ZoomFocus _zoom_focus() const override { return std::nullopt; }
    void _zoom_refocus(const ZoomFocus&) override {}
    double _fit_zoom() const override { return 1.0; }
    bool _zoom_reset_own() override { return false; }
    bool _zoom_draw(const QPixmap&, QSize) override { return false; }

    QLabel label;
    int decodes = 0;
    int asked_edge = 0;
    std::vector<double> announced;
    ZoomModel model;
};

class ZoomTest : public CardsTest {};

TEST_F(ZoomTest, ZoomInAndOutStopAtTheirBoundsAndSetZoomCapsOnlyAbove) {
    FakeViewer v(solid(900, 600));
    v.model.load_picture(solid(900, 600));
    struct Case {
        const char* name;
        double from;
        void (ZoomModel::*op)();
        double want;
    };
    const Case cases[] = {
        {"in_at_7", 7.0, &ZoomModel::_zoom_in, 8.0},
        {"in_at_8", 8.0, &ZoomModel::_zoom_in, 8.0},
        {"out_at_0.12", 0.12, &ZoomModel::_zoom_out, 0.1},
        {"out_at_0.1", 0.1, &ZoomModel::_zoom_out, 0.1},
    };
    for (const Case& c : cases) {
        v.model._zoom = c.from;
        (v.model.*c.op)();
        EXPECT_DOUBLE_EQ(v.model._zoom, c.want) << c.name;
    }
    v.model.set_zoom(20);
    EXPECT_DOUBLE_EQ(v.model._zoom, 8.0);
    v.model.set_zoom(0.01);
    EXPECT_DOUBLE_EQ(v.model._zoom, 0.01);   // no floor when set directly
    EXPECT_EQ(v.label.pixmap().size(), QSize(9, 6));
    v.model.set_zoom(0.0001);
    EXPECT_EQ(v.label.pixmap().size(), QSize(1, 1));   // at least one pixel
    EXPECT_EQ(v.announced.back(), 0.0001);
}

TEST_F(ZoomTest, TheOneToOnePictureIsDecodedOnceAndOnlyWhenNeeded) {
    FakeViewer v(solid(3000, 2000));
    v.model.load_picture(solid(900, 600));
    v.model.set_zoom(0.5);
    v.model.set_zoom(1.0);
    EXPECT_EQ(v.decodes, 0);   // no more pixels needed
    v.model.set_zoom(1.5);
    EXPECT_EQ(v.decodes, 1);
    EXPECT_EQ(v.asked_edge, 6000);
    v.model.set_zoom(3.0);
    EXPECT_DOUBLE_EQ(v.model._actual_zoom(), 3000.0 / 900.0);
    EXPECT_EQ(v.decodes, 1);
    // Scaled from the one-to-one picture at the exact truncated size.
    EXPECT_EQ(v.label.pixmap().size(), QSize(2700, 1800));
    // Another file: decoded afresh on its first need.
    v.model.load_picture(solid(900, 600));
    EXPECT_DOUBLE_EQ(v.model._actual_zoom(), 3000.0 / 900.0);
    EXPECT_EQ(v.decodes, 2);
}

TEST_F(ZoomTest, ALargePhotoInAPaneZoomsFromItsBoundedOneToOnePicture) {
    // 9000 x 6000 px: the pane works at 900 x 600, the one-to-one picture is
    // bounded at 6000 px.
    FakeViewer v(solid(6000, 4000));
    v.model.load_picture(solid(900, 600));
    const double actual = v.model._actual_zoom();
    EXPECT_DOUBLE_EQ(actual, 6000.0 / 900.0);
    v.model.apply_step(*find_zoom_step(u"100%"));
    EXPECT_EQ(v.label.pixmap().size(), QSize(6000, 4000));
    v.model.apply_step(*find_zoom_step(u"200%"));   // asks for ~13.3
    EXPECT_DOUBLE_EQ(v.model._zoom, 8.0);
    EXPECT_EQ(v.label.pixmap().size(), QSize(7200, 4800));
    EXPECT_TRUE(v.announced.empty());   // steps never announce
}

TEST_F(ZoomTest, APhotoSmallerThanTheWorkingSizeHasAFactorOfOne) {
    FakeViewer v(solid(640, 480));
    v.model.load_picture(solid(640, 480));
    EXPECT_DOUBLE_EQ(v.model._actual_zoom(), 1.0);
    v.model.apply_step(*find_zoom_step(u"100%"));
    EXPECT_EQ(v.label.pixmap().size(), QSize(640, 480));
}

TEST_F(ZoomTest, AFailingDecodeIsLoggedOnceAndTheWorkingPictureStandsIn) {
    plx_test::LogCapture log;
    FakeViewer v(std::nullopt, true);
    v.model.load_picture(solid(900, 600));
    EXPECT_DOUBLE_EQ(v.model._actual_zoom(), 1.0);
    v.model.set_zoom(2.0);
    EXPECT_EQ(v.label.pixmap().size(), QSize(1800, 1200));   // the working picture enlarged
    v.model._zoom_actual();
    EXPECT_EQ(v.decodes, 1);
    const QStringList errors = log->at(plx_log::Level::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("could not decode a 1:1 view of /photos/a.jpg")));
}

TEST_F(ZoomTest, WithoutAPictureZoomingChangesTheFactorOnly) {
    FakeViewer v(solid(10, 10));
    v.model.set_zoom(2.0);
    EXPECT_DOUBLE_EQ(v.model._zoom, 2.0);
    EXPECT_TRUE(v.label.pixmap().isNull());
    EXPECT_DOUBLE_EQ(v.model._actual_zoom(), 1.0);
    EXPECT_EQ(v.decodes, 0);
}

TEST_F(ZoomTest, TheFreeReadoutShowsThePercentageAndTheNearestNumericStep) {
    struct Case {
        double zoom, actual;
        const char* text;
        int nearest;
    };
    const Case cases[] = {
        {1.0, 1.0, "100%", 3}, {0.375, 1.0, "38%", 1},   // 37.5 rounds to even; equally near 25% and 50%: the earlier
        {0.3, 2.0, "15%", 1},  {5.0, 1.0, "500%", 4},  {0.5, 0.0, "50000000%", 4},
    };
    for (const Case& c : cases) {
        const ZoomReadout r = zoom_readout(c.zoom, c.actual);
        EXPECT_EQ(r.text, QString::fromUtf8(c.text)) << c.zoom;
        EXPECT_EQ(r.nearest, c.nearest) << c.zoom;
    }
}

TEST_F(ZoomTest, TheSliderSettlesOnceAfterADragAndAgainOnRelease) {
    ZoomSlider slider({ZOOM_STEPS.begin(), ZOOM_STEPS.end()});
    QSignalSpy picked(&slider, &ZoomSlider::picked);
    EXPECT_EQ(slider.key(), QStringLiteral("fit"));
    EXPECT_EQ(slider.readout_text(), QStringLiteral("Fit"));

    // A drag from fit to 200%: the read-out follows at once, nothing is picked
    // until the handle rests or is released.
    for (int notch = 1; notch <= 4; ++notch) slider.slider()->setValue(notch);
    EXPECT_EQ(slider.readout_text(), QStringLiteral("200%"));
    EXPECT_TRUE(slider.settle_timer()->isActive());
    EXPECT_EQ(picked.count(), 0);
    emit slider.slider()->sliderReleased();
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked.takeFirst().at(0).toString(), QStringLiteral("200%"));
    EXPECT_FALSE(slider.settle_timer()->isActive());

    // Resting on 50% on the way emits it first; the release emits the end.
    slider.slider()->setValue(2);
    slider.settle_now();   // the timer fired
    slider.slider()->setValue(3);
    emit slider.slider()->sliderReleased();
    ASSERT_EQ(picked.count(), 2);
    EXPECT_EQ(picked[0].at(0).toString(), QStringLiteral("50%"));
    EXPECT_EQ(picked[1].at(0).toString(), QStringLiteral("100%"));
    EXPECT_EQ(slider.settle_timer()->interval(), ZoomSlider::SETTLE_MS);
}

TEST_F(ZoomTest, CodeMovesAreQuietAndUnknownKeysAndFarNotchesAreHandled) {
    ZoomSlider slider({ZOOM_STEPS.begin(), ZOOM_STEPS.end()});
    QSignalSpy picked(&slider, &ZoomSlider::picked);
    slider.set_key(u"50%");
    EXPECT_EQ(slider.key(), QStringLiteral("50%"));
    slider.set_key(u"300%");   // not a step: nothing changes
    EXPECT_EQ(slider.key(), QStringLiteral("50%"));
    EXPECT_EQ(slider.readout_text(), QStringLiteral("50%"));
    slider.set_free(QStringLiteral("640%"), 9);
    EXPECT_EQ(slider.key(), QStringLiteral("200%"));
    EXPECT_EQ(slider.readout_text(), QStringLiteral("640%"));
    slider.set_free(QStringLiteral("12%"));
    EXPECT_EQ(slider.key(), QStringLiteral("200%"));   // no notch given: the handle stays
    EXPECT_FALSE(slider.settle_timer()->isActive());
    EXPECT_EQ(picked.count(), 0);

    ZoomSlider empty({});
    EXPECT_EQ(empty.key(), QString());
    EXPECT_EQ(empty.slider()->maximum(), 0);
}

TEST_F(ZoomTest, TheWheelOverTheSliderDoesNotMoveIt) {
    ZoomSlider slider({ZOOM_STEPS.begin(), ZOOM_STEPS.end()});
    slider.show();
    const QPointF at(10, 5);
    QWheelEvent wheel(at, slider.slider()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(slider.slider(), &wheel);
    EXPECT_EQ(slider.slider()->value(), 0);
    EXPECT_FALSE(wheel.isAccepted());
}

TEST_F(ZoomTest, ZoomButtonsDriveTheModel) {
    FakeViewer v(solid(900, 600));
    v.model.load_picture(solid(450, 300));
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    const std::vector<QPushButton*> buttons = _add_zoom_buttons(row, v.model);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[3]->text(), QStringLiteral("1:1"));
    EXPECT_EQ(buttons[0]->toolTip(), QStringLiteral("Zoom out"));
    for (QPushButton* b : buttons) {
        EXPECT_EQ(b->objectName(), QStringLiteral("Ghost"));
        EXPECT_EQ(b->property("center").toString(), QStringLiteral("true"));
    }
    buttons[1]->click();
    EXPECT_DOUBLE_EQ(v.model._zoom, 1.3);
    buttons[3]->click();
    EXPECT_DOUBLE_EQ(v.model._zoom, 2.0);
    buttons[2]->click();   // fit: the hook's 1.0
    EXPECT_DOUBLE_EQ(v.model._zoom, 1.0);
    EXPECT_EQ(v.announced.size(), 3u);
}

}  // namespace
