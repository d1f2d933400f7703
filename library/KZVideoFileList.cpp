#include "library/KZVideoFileList.h"

KZVideoFileList* KZVideoFileList::instance()
{
    static KZVideoFileList* const list = new KZVideoFileList;
    return list;
}
