#pragma once
// Files that are no regular files, named like pictures: a FIFO without a
// writer (a blocking open of it never returns) and a bound socket.

#include <QString>

class QVSpecialFiles {
public:
    // Each answers whether the item was made.
    static bool MakeFifo(const QString& path);
    // The socket file stays after the socket is closed.
    static bool MakeSocket(const QString& path);
};
