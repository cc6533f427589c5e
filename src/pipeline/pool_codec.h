#pragma once
// The analysis task's arguments and record as CBOR values, for the frames
// between the pool and its workers (pool_frame.h).
//
// A record is an array of its positions in order. QCborValue holds integers
// only as signed 64-bit values, so hashes travel as byte strings: 8 bytes
// per hash, most significant first (a hash list is one string, a single hash
// one of 8 bytes); a float embedding is one string of 4 bytes per value, each
// the float's bits, most significant first. Reals are CBOR doubles, so every
// value comes back bit for bit. Null (CBOR null) and an empty list (an empty
// string or array) stay apart.
//
// Decoding treats its input as untrusted: a value of the wrong type at any
// position, a byte string whose length is no whole number of values, or a
// number out of its field's range refuses the whole record. A record with
// fewer positions than RECORD_POSITIONS is taken, the missing ones null
// (0 for size, width, height and mtime); it needs its first five.

#include "engine/analysis/analysis.h"

#include <QCborValue>

#include <optional>

namespace plx_workers {

// Fewest positions record_from_cbor takes: path, size, width, height, mtime.
inline constexpr int RECORD_READ_MIN_POSITIONS = 5;
// Fewest and most positions of an argument tuple.
inline constexpr int ARGS_MIN_POSITIONS = 5;
inline constexpr int ARGS_MAX_POSITIONS = 10;

// The one CBOR item a frame holds; nothing when the bytes are no CBOR, break
// off inside the item or go on after it. Qt hands back a damaged value
// along with a parse error (reading a map from it can crash), so a frame
// from another process is only ever read through this.
std::optional<QCborValue> cbor_item(const QByteArray& frame);

QCborValue record_to_cbor(const plx_hashing::AnalysisRecord& record);
std::optional<plx_hashing::AnalysisRecord> record_from_cbor(const QCborValue& value);

// An array of args.positions() values: the path, then truth values.
QCborValue args_to_cbor(const plx_hashing::AnalysisArgs& args);
// From 5 to 10 positions; a missing 5..7 is false, a missing 8 or 9 stays
// missing (so it keeps its default).
std::optional<plx_hashing::AnalysisArgs> args_from_cbor(const QCborValue& value);

// The "analysis" task of the pool: arguments in, the record (or null for a
// file that gets none) out. Throws std::invalid_argument for arguments that
// are no tuple, which the serve loop answers as a failed task.
QCborValue analysis_task(const QCborValue& args);

}  // namespace plx_workers
