/*
 * Links a thread's ReadingFile objects through saved outer pointers, so they must be destroyed in
 * reverse order of creation.
 */
#include "core/log_reading.h"

namespace plx_log {
namespace {

thread_local const QString* t_reading = nullptr;

}  // namespace

ReadingFile::ReadingFile(const QString& path) : path_(path), outer_(t_reading) { t_reading = &path_; }

ReadingFile::~ReadingFile() { t_reading = outer_; }

QString reading_file() { return t_reading ? *t_reading : QString(); }

}  // namespace plx_log
