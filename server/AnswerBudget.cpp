// Answer caps and the process-wide budget: one atomic counter of the bytes that answers being
// built hold, charged row by row, and what request bodies and answers being sent hold.
#include "server/AnswerBudget.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbLog.h"

#include <atomic>

namespace {

// Each answer is charged for its packet as built and the text it is sent as: measured on the
// contract selection, the server's peak grows by 1.6 to 1.7 times the estimate per row.
constexpr qint64 kChargeNum = 7, kChargeDen = 4;

std::atomic<qint64> inUse{0};

qint64 setting(const char* name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

qint64 answerBudget()
{
    static const qint64 bytes = MemoryBudget::fromSettings().answers();
    return bytes;
}

}  // namespace

AnswerLimits AnswerLimits::fromSettings()
{
    AnswerLimits limits;
    limits.maxRows = setting("QX_ANSWER_MAX_ROWS", limits.maxRows);
    limits.maxBytes = setting("QX_ANSWER_MAX_MB", limits.maxBytes >> 20) << 20;
    return limits;
}

MemoryBudget MemoryBudget::fromSettings()
{
    MemoryBudget budget;
    budget.total = std::max<qint64>(setting("QX_SERVER_MEMORY_MB", budget.total >> 20), 100) << 20;
    return budget;
}

AnswerCharge::AnswerCharge(const AnswerLimits& limits) : limits_(limits) {}

AnswerCharge::~AnswerCharge()
{
    inUse -= charged_;
}

void AnswerCharge::addRow(qint64 bytes)
{
    ++rows_;
    bytes_ += bytes;
    if (rows_ > limits_.maxRows)
        throw AppServerError(AppServerErrorKind::BadRequest,
                             QStringLiteral("Consulta rechazada: la respuesta pasa de %L1 filas; acote la consulta").arg(limits_.maxRows));
    if (bytes_ > limits_.maxBytes)
        throw AppServerError(AppServerErrorKind::BadRequest,
                             QStringLiteral("Consulta rechazada: la respuesta pasa de %1 MiB; acote la consulta").arg(limits_.maxBytes >> 20));
    const qint64 more = bytes * kChargeNum / kChargeDen;
    charged_ += more;
    if (inUse.fetch_add(more) + more > answerBudget()) {
        qCWarning(lcServerDb).noquote() << QStringLiteral("Memoria de respuestas agotada: %1 MiB en uso; una respuesta de %2 filas se detuvo")
                                               .arg(inUse.load() >> 20)
                                               .arg(rows_);
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("El servidor no tiene memoria libre para esta respuesta ahora; inténtelo de nuevo en un momento"));
    }
}

qint64 AnswerCharge::budgetInUse()
{
    return inUse.load();
}

BudgetHold::~BudgetHold()
{
    inUse -= held_;
}

bool BudgetHold::tryResize(qint64 bytes)
{
    const qint64 more = bytes - held_;
    if (more > 0 && inUse.fetch_add(more) + more > answerBudget()) {
        inUse -= more;
        return false;
    }
    if (more < 0) inUse += more;
    held_ = bytes;
    return true;
}

void BudgetHold::resize(qint64 bytes)
{
    inUse += bytes - held_;
    held_ = bytes;
}
