#pragma once
// The caption save a user's Save takes (asset, supplier, writer), over the
// named files of one folder, timed as a whole; shared by the save benchmarks.

#include <QString>
#include <QStringList>

// Saves `text` as the caption of every file in `names` (inside `dir`) as one
// batch, as a multi-file save runs them (each file flushed before its rename,
// each folder once, at the end), and prints "ms_per_file=X". Answers 0, or 1
// after naming the file that failed.
int BenchSaveCaptions(const QString& dir, const QStringList& names, const QString& text);
