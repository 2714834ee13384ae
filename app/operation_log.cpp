#include "app/operation_log.h"

#include "link/log_sink.h"

namespace {
int depth = 0;
std::shared_ptr<OperationSpan>& current()
{
    static std::shared_ptr<OperationSpan> span = std::make_shared<OperationSpan>();
    return span;
}
}  // namespace

OperationScope::OperationScope()
{
    if (depth++ == 0) {
        auto span = std::make_shared<OperationSpan>();
        span->firstLine = loggedLineCount();
        current() = std::move(span);
    }
}

OperationScope::~OperationScope()
{
    if (--depth == 0) {
        current()->endLine = loggedLineCount();
        // Lines logged between operations start a new open span rather than join this one.
        auto next = std::make_shared<OperationSpan>();
        next->firstLine = loggedLineCount();
        current() = std::move(next);
    }
}

std::shared_ptr<OperationSpan> currentOperation()
{
    return current();
}

QStringList operationLines(const OperationSpan& span)
{
    QStringList out;
    for (const std::string& line : loggedLines(span.firstLine, span.endLine.value_or(loggedLineCount())))
        out << QString::fromStdString(line);
    return out;
}
