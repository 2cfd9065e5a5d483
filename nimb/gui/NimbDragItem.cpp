#include "nimb/gui/NimbDragItem.h"

#include <QMimeData>
#include <QUrl>

#include "nimb/NimbFileName.h"

NimbDragItem NimbDragItem::FromMimeData(const QMimeData* data) {
    NimbDragItem item;
    if (!data || !data->hasUrls()) return item;
    for (const QUrl& url : data->urls()) {
        // A URL with a host names a file on another machine; it is not ours to open.
        if (!url.isLocalFile() || !url.host().isEmpty()) continue;
        const QString path = NimbFileName::FromUrl(url);
        if (!path.isEmpty()) item.iPaths.append(path);
    }
    return item;
}

QMimeData* NimbDragItem::ToMimeData() const {
    auto* data = new QMimeData();
    QList<QUrl> urls;
    for (const QString& path : iPaths) urls.append(NimbFileName::ToUrl(path));
    data->setUrls(urls);
    return data;
}
