#pragma once
// Inside of the saved results and notes: the protection envelope, whole-file
// reading with a ceiling, and the conversion of records to and from item
// objects. Only src/store and its tests include this.

#include "core/json.h"
#include "core/models.h"
#include "core/stored_file.h"
#include "store/saved_results.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace plx_persist::detail {

// Why a saved file was refused. The text is the one the log shows.
class LoadFailure : public std::runtime_error {
public:
    enum class Kind {
        Invalid,       // not JSON, a refused number, a malformed payload or item
        OtherAccount,  // the envelope cannot be opened by this user
        TooLarge,      // over RESULTS_MAX_BYTES
        Unreadable,    // the system refused the read
        OtherVersion,  // a payload of a version this build does not read; the
                       // text is the version found, as the log shows it
    };
    LoadFailure(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), kind_(kind) {}
    explicit LoadFailure(const QString& text) : LoadFailure(Kind::Invalid, text) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// ---- Files -------------------------------------------------------------------

using FileReadState = plx_const::StoredReadState;
using FileRead = plx_const::StoredRead;
// plx_const::read_stored_file: the whole regular file, never more than
// `max_bytes`; a folder, a named pipe or a device fails without blocking.
inline FileRead read_whole_file(const QString& path, std::int64_t max_bytes) {
    return plx_const::read_stored_file(path, max_bytes);
}

// ---- Envelope ----------------------------------------------------------------

// Writes the payload for the current user: inside the envelope when the
// protector answers, else the payload itself (warned once per path). The
// write is atomic, with owner-only permissions; true when it succeeded.
bool _write_private(const QString& path, const QByteArray& payload);

// The payload held by a file's bytes, parsed with `options`: the envelope's
// protected data when the bytes are an envelope, else the bytes themselves.
// Throws LoadFailure: "saved file is not readable by this user"
// (Kind::OtherAccount) when the protection cannot be removed; the reader's
// failure otherwise (a refused NaN token as "saved results: NaN is not a
// JSON number").
plx_json::Value _read_private(QByteArray file_bytes, const plx_json::ParseOptions& options);

// Tests: forgets which paths were already warned about unprotected writing.
void forget_plain_warnings_for_tests();

// ---- Items -------------------------------------------------------------------

// Writes one item object, members in the documented order, "md5" last when
// `md5` is given. See save_results for the values that are written as null.
void _photoinfo_to_dict(plx_json::Writer& w, const plx_models::PhotoInfo& p, const plx_const::Digest* md5);
// False for a record no reader would take back (no usable path): save leaves it out.
bool is_writable_item(const plx_models::PhotoInfo& p);

// A record from an item object; throws LoadFailure with the item's failure
// text. `md5` (optional) gets the item's "md5" member, or null when absent.
plx_models::PhotoPtr _photoinfo_from_dict(const plx_json::Value& item, const plx_json::Value** md5 = nullptr);

// The label a loaded set keeps: null stays none (nullopt, a plain set), a
// known label stays, anything else becomes LABEL_UNREADABLE.
std::optional<QString> loaded_label(const plx_json::Value* label);
// `text` cut after `max_chars` characters (a surrogate pair counts as one).
QString cut_chars(const QString& text, qsizetype max_chars);

}  // namespace plx_persist::detail
