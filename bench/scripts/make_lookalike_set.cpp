// Writes a labelled library of real photographs that look alike without
// being copies, with true copies of each, for bench_window_scan: stereo
// pairs, frames of a video, one scene from another viewpoint or under
// another light, one model rendered from two sides, the light and dark
// variants of a wallpaper. Each picture gets a re-encode, a resize, a 5 %
// crop, a quarter turn, a mirror, a PNG and a colour edit. Names follow the
// benchmark's labels: IMG_<family>-<picture>[_<kind>].<ext>; the pictures of
// one family look alike, the files of one picture are its copies.
//
//     make_lookalike_set OUT_DIR OPENCV_SAMPLES SKIMAGE_DATA GNOME_BACKGROUNDS [MAX_SIDE]
//
// The three folders are where Debian 12's packages put their sample images:
// /usr/share/doc/opencv-doc/examples/data (opencv-doc),
// /usr/lib/python3/dist-packages/skimage/data (python3-skimage) and
// /usr/share/backgrounds/gnome (gnome-backgrounds). MAX_SIDE (0: none)
// reduces larger pictures. Prints the number of files written.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTransform>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

QString out_dir;
int max_side = 0;
int files = 0;

void save(const QImage& img, const QString& name, const char* format, int quality) {
    if (!img.save(out_dir + u'/' + name, format, quality)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(name));
        std::exit(1);
    }
    ++files;
}

// Frame `index` of a video, or a null image.
QImage frame(const QString& video, int index) {
    cv::VideoCapture capture(video.toStdString(), cv::CAP_FFMPEG);
    cv::Mat bgr;
    for (int i = 0; i <= index; ++i)
        if (!capture.read(bgr)) return {};
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    return QImage(rgb.data, rgb.cols, rgb.rows, int(rgb.step), QImage::Format_RGB888).copy();
}

// Contrast up, a little brighter, less blue: an edit of colour and tone.
QImage edited(const QImage& src) {
    QImage out = src.copy();
    const auto tone = [](int c) { return std::clamp(int((c - 128) * 1.15 + 128 + 12), 0, 255); };
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb v = line[x];
            line[x] = qRgb(tone(qRed(v)), tone(qGreen(v)), std::clamp(tone(qBlue(v)) - 10, 0, 255));
        }
    }
    return out;
}

void picture_and_copies(QImage picture, const QString& base) {
    picture = picture.convertToFormat(QImage::Format_RGB32);
    if (max_side > 0 && std::max(picture.width(), picture.height()) > max_side)
        picture = picture.scaled(max_side, max_side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int w = picture.width(), h = picture.height();
    save(picture, base + QStringLiteral(".jpg"), "JPG", 92);
    save(picture, base + QStringLiteral("_reencoded.jpg"), "JPG", 70);
    save(picture.scaled(w / 2, h / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), base + QStringLiteral("_resized.jpg"),
         "JPG", 88);
    save(picture.copy(w / 40, h / 40, w - w / 20, h - h / 20), base + QStringLiteral("_cropped.jpg"), "JPG", 90);
    save(picture.transformed(QTransform().rotate(90)), base + QStringLiteral("_rotated.jpg"), "JPG", 90);
    save(picture.mirrored(true, false), base + QStringLiteral("_mirrored.jpg"), "JPG", 90);
    save(picture, base + QStringLiteral("_png.png"), "PNG", -1);
    save(edited(picture), base + QStringLiteral("_edited.jpg"), "JPG", 90);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s OUT_DIR OPENCV_SAMPLES SKIMAGE_DATA GNOME_BACKGROUNDS [MAX_SIDE]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    out_dir = QString::fromLocal8Bit(argv[1]);
    const QString cv = QString::fromLocal8Bit(argv[2]), sk = QString::fromLocal8Bit(argv[3]),
                  gnome = QString::fromLocal8Bit(argv[4]);
    max_side = argc > 5 ? std::atoi(argv[5]) : 0;
    QDir().mkpath(out_dir);

    struct Source {
        const char* family;
        const char* picture;
        std::function<QImage()> load;
    };
    const auto file = [](const QString& path) { return [path] { return QImage(path); }; };
    const auto video = [](const QString& path, int index) { return [path, index] { return frame(path, index); }; };
    const std::vector<Source> sources = {
        // stereo pairs
        {"aloe", "l", file(cv + QStringLiteral("/aloeL.jpg"))},
        {"aloe", "r", file(cv + QStringLiteral("/aloeR.jpg"))},
        {"moto", "l", file(sk + QStringLiteral("/motorcycle_left.png"))},
        {"moto", "r", file(sk + QStringLiteral("/motorcycle_right.png"))},
        {"chess", "l", file(cv + QStringLiteral("/left01.jpg"))},
        {"chess", "r", file(cv + QStringLiteral("/right01.jpg"))},
        // frames of a video
        {"basket", "a", file(cv + QStringLiteral("/basketball1.png"))},
        {"basket", "b", file(cv + QStringLiteral("/basketball2.png"))},
        {"whale", "a", file(cv + QStringLiteral("/rubberwhale1.png"))},
        {"whale", "b", file(cv + QStringLiteral("/rubberwhale2.png"))},
        {"vtest", "a", video(cv + QStringLiteral("/vtest.avi"), 300)},
        {"vtest", "b", video(cv + QStringLiteral("/vtest.avi"), 301)},
        {"vtest", "c", video(cv + QStringLiteral("/vtest.avi"), 310)},
        {"mega", "a", video(cv + QStringLiteral("/Megamind.avi"), 100)},
        {"mega", "b", video(cv + QStringLiteral("/Megamind.avi"), 101)},
        {"tree", "a", video(cv + QStringLiteral("/tree.avi"), 20)},
        {"tree", "b", video(cv + QStringLiteral("/tree.avi"), 21)},
        // one model from two sides; one scene from another viewpoint or light
        {"suzanne", "a", file(cv + QStringLiteral("/Blender_Suzanne1.jpg"))},
        {"suzanne", "b", file(cv + QStringLiteral("/Blender_Suzanne2.jpg"))},
        {"leuven", "a", file(cv + QStringLiteral("/leuvenA.jpg"))},
        {"leuven", "b", file(cv + QStringLiteral("/leuvenB.jpg"))},
        {"graf", "a", file(cv + QStringLiteral("/graf1.png"))},
        {"graf", "b", file(cv + QStringLiteral("/graf3.png"))},
        {"aero", "a", file(cv + QStringLiteral("/aero1.jpg"))},
        {"aero", "b", file(cv + QStringLiteral("/aero3.jpg"))},
        // light and dark variants of one wallpaper
        {"adwaita", "l", file(gnome + QStringLiteral("/adwaita-l.webp"))},
        {"adwaita", "d", file(gnome + QStringLiteral("/adwaita-d.webp"))},
        {"grid", "l", file(gnome + QStringLiteral("/grid-l.webp"))},
        {"grid", "d", file(gnome + QStringLiteral("/grid-d.webp"))},
        {"truchet", "l", file(gnome + QStringLiteral("/truchet-l.webp"))},
        {"truchet", "d", file(gnome + QStringLiteral("/truchet-d.webp"))},
        {"wood", "l", file(gnome + QStringLiteral("/wood-l.webp"))},
        {"wood", "d", file(gnome + QStringLiteral("/wood-d.webp"))},
        {"licorice", "l", file(gnome + QStringLiteral("/licorice-l.webp"))},
        {"licorice", "d", file(gnome + QStringLiteral("/licorice-d.webp"))},
        {"symbolic", "l", file(gnome + QStringLiteral("/symbolic-l.webp"))},
        {"symbolic", "d", file(gnome + QStringLiteral("/symbolic-d.webp"))},
        {"pixels", "l", file(gnome + QStringLiteral("/pixels-l.webp"))},
        {"pixels", "d", file(gnome + QStringLiteral("/pixels-d.webp"))},
        // a photograph without a look-alike
        {"ela", "o", file(cv + QStringLiteral("/ela_original.jpg"))},
    };
    for (const Source& s : sources) {
        const QImage picture = s.load();
        if (picture.isNull()) {
            std::fprintf(stderr, "could not read %s-%s\n", s.family, s.picture);
            return 1;
        }
        picture_and_copies(picture, QStringLiteral("IMG_%1-%2").arg(QLatin1String(s.family), QLatin1String(s.picture)));
    }
    std::printf("%d files, %zu pictures\n", files, sources.size());
    return 0;
}
