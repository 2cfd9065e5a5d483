#pragma once
// The part of a user's caption save under the editor (asset, supplier,
// writer), over the named files of one folder, timed as a whole; shared by
// the save benchmarks. No editor is made: bench/editor_save_bench.cpp takes
// the editor's road.

#include <QString>
#include <QStringList>

// Saves `text` as the caption of every file in `names` (inside `dir`) as one
// batch, as a multi-file save runs them (each file flushed before its rename,
// each folder once, at the end), and prints "ms_per_file=X". Answers 0, or 1
// after naming the file that failed.
int BenchSaveCaptions(const QString& dir, const QStringList& names, const QString& text);
