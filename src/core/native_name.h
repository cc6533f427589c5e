#pragma once
// File names as the system stores them (bytes) against names as the program
// holds them (QString). On Linux a name is any bytes: one that is not valid in
// the file-system encoding decodes with replacement characters, so two
// different names can decode to one text, and the text does not encode back
// to either. Such a name must never be acted on through its text: the action
// would reach another file or none. Identity stays device and inode, never text.

#include <QByteArrayView>

namespace plx_const {

// True when `native` survives the round trip
// QFile::encodeName(QFile::decodeName(native)) == native. Thread-safe; costs
// one scan of the bytes for a plain-ASCII name.
bool native_name_round_trips(QByteArrayView native);

}  // namespace plx_const
