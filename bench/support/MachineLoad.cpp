/*
 * Reads the load averages from /proc/loadavg and adds the count of processors online.
 */
#include "MachineLoad.h"

#include <QFile>
#include <QList>

#include <unistd.h>

QByteArray MachineLoad::describe()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    const QList<QByteArray> fields =
        file.open(QIODevice::ReadOnly) ? file.readAll().split(' ') : QList<QByteArray>();
    // Fewer than three fields, as when the file cannot be opened, give unknown.
    const QByteArray averages = fields.size() < 3
                                    ? QByteArray("unknown")
                                    : fields[0] + " " + fields[1] + " " + fields[2];
    return averages + " on " + QByteArray::number(int(sysconf(_SC_NPROCESSORS_ONLN)))
           + " processors";
}
