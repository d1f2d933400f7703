/*
 * Pool job body: loads the recording's AVI information on a worker thread.
 */
#include "ui/KZVideoItemLoader.h"

#include "library/KZVideoItem.h"

void KZVideoItemLoader::run()
{
    item->loadAVIInfo();
}
