/*
 * Holds the card volume labels of the supported cameras, matched ignoring letter case, and a fixed
 * text for the information box.
 */
#include "library/SupportedModels.h"

const QStringList supportedModelNames = {
    QStringLiteral("Talvirne"),  QStringLiteral("Dorvel"),   QStringLiteral("Teskan"),
    QStringLiteral("BLOR"),      QStringLiteral("DorvelS"),  QStringLiteral("TeskanS"),
    QStringLiteral("Blor-S"),    QStringLiteral("BLOR-SE"),  QStringLiteral("BLOR-SEQ"),
    QStringLiteral("Fenworick"), QStringLiteral("Golbert"),  QStringLiteral("TovK"),
    QStringLiteral("PrenO"),     QStringLiteral("VantE"),    QStringLiteral("QuilaN"),
    QStringLiteral("Vosk"),      QStringLiteral("Mirdon"),
};

// Shown as it stands; isSupportedModelName matches only against supportedModelNames, never this
// text.
const QString supportedModelsText = QStringLiteral(
    "\tVELM, Dorvel, Teskan\n"
    "\t\tBLOR, DorvelS, TeskanS\n"
    "\t\tBlor-S, BLOR-SE, BLOR-SEQ\n"
    "\t\tFenworick, Golbert\n"
    "\t\tWirtus Pelmarine oxa\n"
    "\t\tTovK, PrenO, QuilaN, Vosk\n"
    "\t\tMirdon, JuvoS, KelmaS, VantE");

// An empty or unlisted label gives false; "blor-se" matches "BLOR-SE".
bool isSupportedModelName(const QString& label)
{
    return supportedModelNames.contains(label, Qt::CaseInsensitive);
}
