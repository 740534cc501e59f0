#pragma once
// A set of same-sized pictures looked up by key, as a tree takes its node
// pictures from. A key that was never added yields a null icon.

#include <QIcon>
#include <QMap>
#include <QSize>
#include <QString>

namespace corv {

class ImageList {
public:
    explicit ImageList(QSize imageSize) : imageSize_(imageSize) {}

    void Add(const QString& key, const QIcon& picture) { pictures_.insert(key, picture); }
    QIcon Item(const QString& key) const { return pictures_.value(key); }
    bool Contains(const QString& key) const { return pictures_.contains(key); }
    QSize ImageSize() const { return imageSize_; }

private:
    QSize imageSize_;
    QMap<QString, QIcon> pictures_;
};

}  // namespace corv
