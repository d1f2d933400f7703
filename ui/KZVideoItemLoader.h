#pragma once

#include <QRunnable>

class KZVideoItem;

// The main window's job on the global thread pool: the chosen recording's
// GPS track (loadAVIInfo), before the player gets the file. Deleted by the
// pool after run().
class KZVideoItemLoader : public QRunnable
{
public:
    explicit KZVideoItemLoader(KZVideoItem* recording) : item(recording) {}

    void run() override;

    KZVideoItem* item; // not owned
};
