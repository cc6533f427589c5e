/*
 * Takes the audio fingerprint from a file on disk to the stored payload: fixtures write a
 * generated signal, the engine turns it into 504 floats, and the tests compare such vectors by dot
 * product or check their shape. Later tests feed it malformed headers, random bytes, cut files, a
 * named pipe and a folder. The last group puts a fake media framework in place of the system's
 * through a scoped override. The override lasts as long as its C++ scope, so checks that need the
 * system's own framework have to stand before it.
 */
#include "audio_fixtures.h"
#include "core/file_identity.h"
#include "engine/audio/audio_acoustic.h"
#include "engine/audio/audio_fingerprint.h"
#include "engine/audio/audio_tags.h"
#include "platform/seam.h"
#include "support/temp_tree.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace plx_media;
using plx_test::melody;
using plx_test::TempTree;
using plx_test::write_audio;

namespace {

// For vectors of unit length the sum is their cosine similarity: 1 for the same direction, less
// the more they differ. The loop runs to a.size() and reads b at the same indexes, so b must be at
// least as long.
double dot(const std::vector<float>& a, const std::vector<float>& b) {
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) s += double(a[i]) * b[i];
    return s;
}

// 504 finite values of unit length.
void expect_unit_fingerprint(const std::vector<float>& fp) {
    // A failed ASSERT in a helper returns from the helper alone; the calling test carries on,
    // already marked as failed.
    ASSERT_EQ(fp.size(), std::size_t(AUDIO_FP_LEN));
    double norm = 0.0;
    for (const float v : fp) {
        ASSERT_TRUE(std::isfinite(v));
        norm += double(v) * v;
    }
    // The sum is the squared length, so no square root is needed; a tolerance of 1e-4 here means
    // about 5e-5 on the length itself.
    EXPECT_NEAR(norm, 1.0, 1e-4);
}

TEST(AudioFingerprint, OneTuneInFourFormatsLooksTheSameAndAnotherDoesNot) {
    TempTree tree;
    const auto tune = melody(44100, 13.0, 1);
    std::vector<std::vector<float>> fps;
    // WAV comes first so that fps[0] is the uncompressed reference. The files hold the same tune
    // on two equal channels, so they differ by codec alone; Vorbis and MP3 lose detail, hence a
    // floor of 0.97 below instead of equality.
    for (const char* ext : {".wav", ".flac", ".ogg", ".mp3"}) {
        const auto fp = _audio_fingerprint(write_audio(tree.path(QString("tune") + ext), tune, 44100, 2));
        ASSERT_TRUE(fp) << ext;
        expect_unit_fingerprint(*fp);
        fps.push_back(*fp);
    }
    for (std::size_t i = 1; i < fps.size(); ++i) EXPECT_GE(dot(fps[0], fps[i]), 0.97) << i;

    // This file differs from the first WAV in its seed alone. Rate, length, channels and container
    // are the same, so a similarity below 0.9 has to come from the notes.
    const auto other = _audio_fingerprint(write_audio(tree.path("other.wav"), melody(44100, 13.0, 2), 44100, 2));
    ASSERT_TRUE(other);
    EXPECT_LT(dot(fps[0], *other), 0.9);
}

TEST(AudioFingerprint, ALowerRateIsResampledBeforeFraming) {
    TempTree tree;
    // melody() draws one note per 0.4 s from the seed whatever the rate, so these three files hold
    // the same notes at three sampling rates.
    const auto at_44k = _audio_fingerprint(write_audio(tree.path("a.wav"), melody(44100, 6.0), 44100));
    const auto at_8k = _audio_fingerprint(write_audio(tree.path("b.wav"), melody(8000, 6.0), 8000));
    const auto at_16k = _audio_fingerprint(write_audio(tree.path("c.wav"), melody(16000, 6.0), 16000));
    ASSERT_TRUE(at_44k && at_8k && at_16k);
    // Unresampled, the 8 kHz tune's notes would land in bands twice as high.
    EXPECT_GE(dot(*at_44k, *at_8k), 0.97);
    EXPECT_GE(dot(*at_16k, *at_8k), 0.97);
}

// A tone on one bin of the 512-point transform at 16 kHz peaks in its band.
struct BandCase {
    int bin;
    // Index from 0 to 23 of the band that must hold the largest value.
    int band;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << "bin " << c.bin; }
class ToneBand : public ::testing::TestWithParam<BandCase> {};
TEST_P(ToneBand, LandsInItsBand) {
    // Bins lie 16000 / 512 = 31.25 Hz apart, so bin 5 is 156.25 Hz and bin 230 is 7187.5 Hz. An
    // exact multiple completes whole cycles within 512 samples, which keeps the peak centred on
    // one bin.
    const auto tone = plx_test::sine(16000, 2.0, GetParam().bin * 31.25);
    std::vector<float> fp(AUDIO_FP_LEN);
    ASSERT_TRUE(detail::fingerprint_of_signal(tone, 16000, 12.0, std::span<float, AUDIO_FP_LEN>(fp)));
    // The layout is 20 frames of 24 bands, 480 values, followed by one more value per band: 480 +
    // 24 = 504.
    const auto means = fp.begin() + 480;
    EXPECT_EQ(std::max_element(means, fp.end()) - means, GetParam().band);
    for (int frame = 0; frame < 20; ++frame) {
        // Band b of a frame sits at frame * 24 + b, so frame 3 covers indexes 72 to 95. Checking
        // the frames one by one finds a shifted layout that the closing 24 values alone would not
        // show.
        const auto bands = fp.begin() + frame * 24;
        EXPECT_EQ(std::max_element(bands, bands + 24) - bands, GetParam().band) << "frame " << frame;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, ToneBand,
                         ::testing::Values(BandCase{5, 7}, BandCase{9, 9}, BandCase{22, 13}, BandCase{45, 16},
                                           BandCase{100, 19}, BandCase{140, 21}, BandCase{230, 23}),
                         [](const auto& info) { return "bin_" + std::to_string(info.param.bin); });

TEST(AudioFingerprint, AVanishinglyQuietSignalGivesAUnitVectorOrNothing) {
    // One click at the smallest float: the fingerprint's length is no float itself.
    for (const int rate : {1, 8000, 16000}) {
        // At rate 1 the maximum gives 17 samples; at the other two rates the buffer is one second
        // long.
        std::vector<float> quiet(std::max<std::size_t>(17, std::size_t(rate)), 0.0f);
        // This value is about 1.4e-45 and its square underflows to zero in a float, so a length
        // computed in float would be zero and could not be divided by.
        quiet[0] = std::numeric_limits<float>::denorm_min();
        std::vector<float> fp(AUDIO_FP_LEN);
        // A false return is accepted. What must not happen is a true return with a vector that
        // holds non-finite values or has another length than 1.
        if (detail::fingerprint_of_signal(quiet, rate, 12.0, std::span<float, AUDIO_FP_LEN>(fp)))
            expect_unit_fingerprint(fp);
    }
}

// `frames` sets the exact signal length and `silent` swaps the tone for zeros, which keeps a
// refusal for length apart from one for silence.
struct LengthCase {
    const char* name;
    int rate;
    std::size_t frames;
    bool silent;
    bool has_fingerprint;
};
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }
// The boundary is rate / 2 in whole frames: 44100 / 2 = 22050 passes and 22049 does not, while
// 11025 / 2 = 5512.5 is cut to 5512. The silent row lasts two seconds, so its length cannot be the
// reason for its refusal.
const LengthCase LENGTH_CASES[] = {
    {"under_half_a_second", 44100, 17640, false, false},   // 0.4 s
    {"one_frame_short_of_half", 44100, 22049, false, false},
    {"exactly_half_a_second", 44100, 22050, false, true},
    {"half_of_an_odd_rate_rounds_down", 11025, 5512, false, true},
    {"silence", 44100, 88200, true, false},
    {"eight_kilohertz", 8000, 8000, false, true},
};
class FingerprintLength : public ::testing::TestWithParam<LengthCase> {};
TEST_P(FingerprintLength, NeedsHalfASecondOfSound) {
    TempTree tree;
    const auto& c = GetParam();
    // Two seconds at a row's rate hold at least `frames` samples, with 88200 = 2 * 44100 as the
    // closest case, so the resize below cuts the tail and does not pad with zeros.
    std::vector<float> signal = c.silent ? plx_test::silence(c.rate, 2.0) : plx_test::sine(c.rate, 2.0, 440);
    signal.resize(c.frames);
    const auto fp = _audio_fingerprint(write_audio(tree.path("x.wav"), signal, c.rate));
    EXPECT_EQ(bool(fp), c.has_fingerprint);
    if (fp) expect_unit_fingerprint(*fp);
}
INSTANTIATE_TEST_SUITE_P(Cases, FingerprintLength, ::testing::ValuesIn(LENGTH_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFingerprint, PayloadIsLittleEndianFloat32OfExactlyTheRightLength) {
    std::vector<float> fp(AUDIO_FP_LEN, 0.0f);
    fp[0] = 1.0f;
    fp[503] = -2.5f;
    const QByteArray payload = audio_fp_payload(fp);
    // 504 floats of 4 bytes make 2016. 1.0f is 0x3F800000 and -2.5f is 0xC0200000; with the low
    // byte first they read 0000803f and 000020c0, which pins the stored order whatever the
    // machine's own is.
    ASSERT_EQ(payload.size(), 2016);
    EXPECT_EQ(payload.left(4), QByteArray::fromHex("0000803f"));
    EXPECT_EQ(payload.right(4), QByteArray::fromHex("000020c0"));
    std::vector<float> back(AUDIO_FP_LEN);
    ASSERT_TRUE(audio_fp_from_payload(payload, std::span<float, AUDIO_FP_LEN>(back)));
    EXPECT_EQ(back, fp);
    // The sizes are one byte off (2015, 2017), one float off (2012, 2020), doubled (4032) and far
    // too short. A check for a multiple of four, or for at least 2016 bytes, would let some of
    // them through.
    for (const qsizetype size : {0, 4, 2012, 2015, 2017, 2020, 4032})
        EXPECT_FALSE(audio_fp_from_payload(QByteArray(size, '\0'), std::span<float, AUDIO_FP_LEN>(back))) << size;
}

TEST(AudioFingerprint, TheKindIsRegisteredByTheStartUpCall) {
    register_audio_sig_kinds();
    // The same string is the kind that FakeSigStore::put files its rows under.
    EXPECT_TRUE(plx_const::is_media_sig_kind_registered("audio_fp"));
}

// ---- Hostile input -------------------------------------------------------

struct HostileCase {
    const char* name;
    const char* file;
    QByteArray bytes;
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
// 8000 samples of two bytes make 16000 bytes, the length the headers below claim, so in the rate
// and channel rows the length field agrees with the data.
QByteArray one_second() { return plx_test::pcm16(plx_test::sine(8000, 1.0, 440)); }
// The row that claims 0xFFFFFFF0 bytes carries 400, which is 200 samples or 25 ms at 8 kHz.
// Reading just what is there still leaves less than the half second a fingerprint needs.
const HostileCase HOSTILE_CASES[] = {
    {"empty", "a.wav", {}},
    {"header_only", "a.wav", plx_test::wav_bytes(8000, 1, 16000, {})},
    {"zero_rate", "a.wav", plx_test::wav_bytes(0, 1, 16000, one_second())},
    {"absurd_rate", "a.wav", plx_test::wav_bytes(50'000'000, 1, 16000, one_second())},
    {"absurd_channels", "a.wav", plx_test::wav_bytes(8000, 1000, 16000, one_second())},
    {"zero_channels", "a.wav", plx_test::wav_bytes(8000, 0, 16000, one_second())},
    {"huge_claimed_length_little_data", "a.wav", plx_test::wav_bytes(8000, 1, 0xFFFFFFF0u, one_second().left(400))},
    {"text_named_wav", "a.wav", "This is not audio at all, only words.\n"},
    {"random_bytes_mp3", "a.mp3", plx_test::patterned_bytes(200'000, 7)},
    {"random_bytes_flac", "a.flac", plx_test::patterned_bytes(100'000, 8)},
    {"random_bytes_ogg", "a.ogg", QByteArray("OggS") + plx_test::patterned_bytes(50'000, 9)},
    {"png_named_flac", "a.flac", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(200, '\0')},
};
class HostileAudio : public ::testing::TestWithParam<HostileCase> {};
TEST_P(HostileAudio, GivesNoFingerprintAndFallsBackToTheName) {
    TempTree tree;
    const QString path = tree.write(GetParam().file, GetParam().bytes);
    EXPECT_FALSE(_audio_fingerprint(path));
    EXPECT_FALSE(_audio_tag_key(path));   // "a" has no dash: no key
}
INSTANTIATE_TEST_SUITE_P(Cases, HostileAudio, ::testing::ValuesIn(HOSTILE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Headers libsndfile itself accepts, refused before anything is read.
TEST(HostileAudioFiles, RatesAndChannelCountsBeyondTheBoundsDecodeNothing) {
    TempTree tree;
    struct Claim {
        std::uint32_t rate;
        std::uint16_t channels;
    };
    for (const Claim c : {Claim{1'000'000, 1}, Claim{8000, 128}}) {
        // The samples are read back as interleaved frames, so more channels need more of them: 128
        // * 8000 samples make 8000 frames of 128 channels, one second at 8 kHz.
        const QByteArray samples = plx_test::pcm16(plx_test::sine(8000, 1.0 * c.channels, 440));
        const QString path =
            tree.write("bounds.wav", plx_test::wav_bytes(c.rate, c.channels, std::uint32_t(samples.size()), samples));
        SF_INFO info{};
        // Opening the file with libsndfile directly proves that the header is acceptable to it.
        // The refusal below then comes from the engine's own limits and not from a failed sf_open.
        SNDFILE* direct = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        ASSERT_TRUE(direct) << c.rate << " Hz, " << c.channels << " channels";
        sf_close(direct);
        detail::MonoAudio audio;
        std::vector<float> scratch;
        EXPECT_FALSE(detail::decode_mono_sndfile(path, 12.0, audio, scratch))
            << c.rate << " Hz, " << c.channels << " channels";
        // The buffer is passed in by the test, so it can be inspected afterwards: still empty, it
        // shows that the refusal came before room was made for samples.
        EXPECT_TRUE(scratch.empty());
        EXPECT_FALSE(_audio_fingerprint(path));
    }
}

TEST(HostileAudioFiles, AClaimedLengthBeyondTheDataReadsOnlyTheData) {
    TempTree tree;
    const QByteArray samples = plx_test::pcm16(melody(8000, 3.0));
    const auto honest = _audio_fingerprint(
        tree.write("honest.wav", plx_test::wav_bytes(8000, 1, std::uint32_t(samples.size()), samples)));
    // Both files carry the same 48000 bytes of samples (3 s * 8000 * 2) and differ in the claimed
    // length alone. A similarity near 1 means that decoding ended where the data does.
    const auto lying = _audio_fingerprint(tree.write("lying.wav", plx_test::wav_bytes(8000, 1, 0xFFFFFFF0u, samples)));
    ASSERT_TRUE(honest && lying);
    EXPECT_GE(dot(*honest, *lying), 0.999);
}

TEST(HostileAudioFiles, EveryTruncationFailsCleanly) {
    TempTree tree;
    const auto tune = melody(22050, 3.0);
    for (const char* ext : {".wav", ".flac", ".ogg", ".mp3"}) {
        const QByteArray whole = TempTree::read(write_audio(tree.path(QString("whole") + ext), tune, 22050, 2));
        // The casts give the braced list one element type, which a range-for needs; whole.size()
        // is already a qsizetype. The small cuts fall within or just behind a 44-byte WAV header,
        // the fractions within the sound, and the last one drops a single byte.
        for (const qsizetype cut : {qsizetype(0), qsizetype(3), qsizetype(12), qsizetype(40), qsizetype(44),
                                    qsizetype(100), qsizetype(1000), whole.size() / 4, whole.size() / 2,
                                    whole.size() - 1}) {
            const QString path = tree.write(QString("cut%1").arg(cut) + ext, whole.left(cut));
            const auto fp = _audio_fingerprint(path);
            // A longer cut may or may not give a fingerprint, but one that is given has to be well
            // formed.
            if (fp) expect_unit_fingerprint(*fp);
            // Behind a 44-byte header, 100 bytes of the stereo WAV leave room for 14 frames of 4
            // bytes, against the 11025 frames that half a second takes at this rate.
            if (cut < 1000) {   // under half a second of sound
                EXPECT_FALSE(fp) << ext << " cut at " << cut;
            }
            // The key is not checked here; the call just has to return on a cut file.
            _audio_tag_key(path);
        }
    }
}

TEST(HostileAudioFiles, ANamedPipeOrAFolderIsNeverOpened) {
    TempTree tree;
    const QString pipe = tree.path("Band - Song.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = tree.mkdir("Band - Folder.flac");
    // Opening a named pipe for reading blocks until something opens it for writing, which nothing
    // here does. The calls run on a second thread so that this one can give up after 20 seconds.
    auto work = std::async(std::launch::async, [&] {
        return std::make_tuple(bool(_audio_fingerprint(pipe)), _audio_tag_key(pipe), bool(_audio_fingerprint(folder)),
                               _audio_tag_key(folder));
    });
    if (work.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Free the reader before failing, or the test would hang here.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        // O_NONBLOCK makes the open fail at once when no reader is waiting, where it would
        // otherwise block too. Closing the descriptor gives a released reader its end of file, and
        // the task can finish; the future from std::async waits for that in its destructor.
        if (fd >= 0) ::close(fd);
        FAIL() << "a read blocked on the named pipe";
    }
    const auto [pipe_fp, pipe_key, folder_fp, folder_key] = work.get();
    EXPECT_FALSE(pipe_fp);
    EXPECT_FALSE(folder_fp);
    ASSERT_TRUE(pipe_key);   // the name still serves
    EXPECT_EQ(pipe_key->title, "song");
    ASSERT_TRUE(folder_key);
    EXPECT_EQ(folder_key->title, "folder");
}

// ---- The media framework -------------------------------------------------

using Override = plx_platform::Seam<plx_platform::MediaFrameworkAudio>::ScopedOverride;

TEST(MediaFramework, IsNotAvailableOnThisSystem) {
    // No override is in scope, so the calls reach the system's own framework. Its absence has to
    // show as a false or empty result from the helpers.
    EXPECT_FALSE(plx_platform::media_framework_audio().available());
    EXPECT_FALSE(_msmf_available());
    EXPECT_FALSE(_msmf_decodes({"/x/a.m4a"}));
    EXPECT_FALSE(_decode_msmf("/x/a.m4a"));
}

TEST(MediaFramework, ProbeTriesOnlyItsFormatsAndAtMostThreeFiles) {
    TempTree tree;
    QStringList paths{tree.write("song.mp3", "x")};
    // paths[0] is the MP3 and paths[1] to paths[5] are .m4a files, more than three so that the
    // limit can show.
    for (int i = 0; i < 5; ++i) paths << tree.write(QString("f%1.m4a").arg(i), "x");
    plx_test::FakeMediaFramework fake;
    Override scope(&fake);

    EXPECT_FALSE(_msmf_decodes(paths));
    // With no opener set, an open is logged and then fails. mid(1, 3) is f0, f1 and f2: the MP3 is
    // passed over and f3 is not tried after three failures.
    EXPECT_EQ(fake.opened, paths.mid(1, 3));

    fake.opened.clear();
    // The return type is spelled out because nullptr and a unique_ptr to FakeCapture would not
    // deduce to one type.
    fake.opener = [&](const QString& p) -> std::unique_ptr<plx_platform::MediaAudioCapture> {
        if (p != paths[2]) return nullptr;
        return std::make_unique<plx_test::FakeCapture>(8000, plx_test::chunks_of(melody(8000, 1.0), 1));
    };
    EXPECT_TRUE(_msmf_decodes(paths));
    // f1 decodes, so the probe stops after f0 and f1 with one try left.
    EXPECT_EQ(fake.opened, paths.mid(1, 2));

    fake.is_available = false;
    fake.opened.clear();
    EXPECT_FALSE(_msmf_decodes(paths));
    EXPECT_TRUE(fake.opened.isEmpty());
}

TEST(MediaFramework, DecodeJoinsChunksIntoSamplesByChannelsUpToTheWantedLength) {
    TempTree tree;
    const QString path = tree.write("a.m4a", "x");
    plx_test::FakeMediaFramework fake;
    Override scope(&fake);
    // Three stereo chunks of 40 frames at 100 Hz; one second wants 100 frames.
    std::vector<plx_test::FakeCapture::Chunk> chunks;
    for (int k = 0; k < 3; ++k) {
        plx_test::FakeCapture::Chunk c{std::vector<std::int16_t>(80), 2};
        for (int i = 0; i < 40; ++i) {
            // A chunk holds its 40 left samples and then its 40 right ones. The value is the
            // frame's number and the right channel is its negative, so swapped channels or a
            // misplaced chunk would show in the numbers.
            c.samples[i] = std::int16_t(k * 40 + i);             // left
            c.samples[40 + i] = std::int16_t(-(k * 40 + i));     // right
        }
        chunks.push_back(c);
    }
    fake.opener = [&](const QString&) { return std::make_unique<plx_test::FakeCapture>(100.0, chunks); };
    const auto decoded = _decode_msmf(path, 1.0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->rate, 100);
    EXPECT_EQ(decoded->channels, 2);
    // 100 frames of 2 channels make 200 values; the 120 frames on offer are cut 20 frames into the
    // third chunk.
    ASSERT_EQ(decoded->samples.size(), 200u);
    // Frame 99 is i = 19 of chunk k = 2 (2 * 40 + 19) and the last one kept. The result is
    // interleaved, so its left sample is at 198 and its right one at 199. Dividing by 32768, a
    // power of two, is exact in a float, so plain equality works.
    EXPECT_EQ(decoded->samples[2 * 99], 99.0f / 32768.0f);
    EXPECT_EQ(decoded->samples[2 * 99 + 1], -99.0f / 32768.0f);
}

struct CaptureCase {
    const char* name;
    double rate;
    int channels;
    bool mismatched_channels;
    // Upper bound on next_chunk calls for one decode. A bad rate is known before the first chunk
    // (0), a channel count arrives with a chunk (1), and a change shows with the second (2).
    int most_reads;
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }
const CaptureCase REFUSED_CAPTURES[] = {
    {"zero_rate", 0.0, 1, false, 0},
    {"negative_rate", -44100.0, 1, false, 0},
    {"absurd_rate", 1e9, 1, false, 0},
    {"not_a_number_rate", std::nan(""), 1, false, 0},
    {"absurd_channels", 8000.0, 100, false, 1},
    {"channels_change_midway", 8000.0, 2, true, 2},
};
class RefusedCapture : public ::testing::TestWithParam<CaptureCase> {};
TEST_P(RefusedCapture, DecodesNothingAndReadsLittle) {
    TempTree tree;
    const QString path = tree.write("a.m4a", "x");
    const auto& c = GetParam();
    plx_test::FakeMediaFramework fake;
    Override scope(&fake);
    int reads = 0;
    fake.opener = [&](const QString&) {
        auto chunks = plx_test::chunks_of(melody(8000, 2.0), c.channels);
        // Two seconds at 8 kHz in chunks of 1024 make 16 chunks, so index 1 exists. It becomes
        // mono while its neighbours keep two channels.
        if (c.mismatched_channels) chunks[1] = plx_test::chunks_of(melody(8000, 0.2), 1)[0];
        // The capture is endless, so running out of chunks cannot keep the count low. The counter
        // lives outside it because a new capture is made for each open.
        return std::make_unique<plx_test::FakeCapture>(c.rate, chunks, true, &reads);
    };
    EXPECT_FALSE(_decode_msmf(path));
    EXPECT_FALSE(_audio_fingerprint(path));
    // The bound is doubled because _decode_msmf and _audio_fingerprint may each decode the file
    // once.
    EXPECT_LE(reads, 2 * c.most_reads);
}
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCapture, ::testing::ValuesIn(REFUSED_CAPTURES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaFramework, AnEndlessStreamStopsAtTheWantedLengthAndAFolderIsNeverOpened) {
    TempTree tree;
    const QString path = tree.write("a.m4a", "x");
    plx_test::FakeMediaFramework fake;
    Override scope(&fake);
    int reads = 0;
    fake.opener = [&](const QString&) {
        // One second in chunks of 1000 frames makes 8 chunks, the last of which repeats. Twelve
        // seconds are 96000 samples or 96 reads, so the exact count shows that no further chunk is
        // asked for once the length is reached.
        return std::make_unique<plx_test::FakeCapture>(8000.0, plx_test::chunks_of(melody(8000, 1.0), 1, 1000), true,
                                                       &reads);
    };
    const auto decoded = _decode_msmf(path, 12.0);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->samples.size(), 96000u);
    EXPECT_EQ(reads, 96);

    // The decode above logged its path, so the log is emptied first; after that an empty log
    // proves that the folder did not reach open().
    fake.opened.clear();
    EXPECT_FALSE(_decode_msmf(tree.mkdir("folder.m4a")));
    EXPECT_TRUE(fake.opened.isEmpty());
}

TEST(MediaFramework, DecodesWhatLibsndfileCannotRead) {
    TempTree tree;
    const auto tune = melody(22050, 4.0);
    const auto reference = _audio_fingerprint(write_audio(tree.path("tune.wav"), tune, 22050, 2));
    const QString m4a = tree.write("tune.m4a", plx_test::patterned_bytes(4000));
    // This has to run before the override below, while no framework can supply the sound.
    EXPECT_FALSE(_audio_fingerprint(m4a));

    plx_test::FakeMediaFramework fake;
    Override scope(&fake);
    fake.opener = [&](const QString&) {
        return std::make_unique<plx_test::FakeCapture>(22050.0, plx_test::chunks_of(tune, 2));
    };
    const auto via_framework = _audio_fingerprint(m4a);
    ASSERT_TRUE(reference && via_framework);
    // The fake's samples went through 16 bits just as the WAV's did, so the floor can be tighter
    // than the 0.97 used for lossy formats.
    EXPECT_GE(dot(*reference, *via_framework), 0.999);
}

TEST(MediaFramework, ItsFormatsCountAsReadableOnlyWhenItReallyDecodes) {
    TempTree tree;
    plx_models::PhotoList infos;
    for (const char* name : {"a.m4a", "b.wma", "c.ape", "d.mp3", "e.mp4", "f.ra", "covered.ape"})
        infos.push_back(plx_test::audio_info(tree.write(name, "x")));
    // infos.back() is covered.ape, so that name has to stay last in the list above. Its format is
    // unsupported too, but a covered path is left out of the count.
    const PathSet covered{infos.back()->path};
    EXPECT_EQ(acoustic_unsupported_count(infos, covered), 4);   // .m4a .wma .ape .ra; .mp4 is a video

    plx_test::FakeMediaFramework fake;
    Override scope(&fake);
    EXPECT_EQ(acoustic_unsupported_count(infos, covered), 4);   // available, but decodes nothing
    fake.opener = [&](const QString&) {
        return std::make_unique<plx_test::FakeCapture>(8000.0, plx_test::chunks_of(melody(8000, 1.0), 1));
    };
    // The same list gave 4 a moment ago, so a failed probe must not be remembered once the
    // framework begins to decode.
    EXPECT_EQ(acoustic_unsupported_count(infos, covered), 2);   // .ape .ra
}

}  // namespace
