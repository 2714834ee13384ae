// Which log lines belong to which user action. An operation is one outermost handler run (a
// click, a list change, a timer tick, the window's creation); its lines are the ones logged while
// it ran. A failure icon keeps the operation it failed in and shows that operation's lines as
// its tooltip, so every handler that gives an icon failurePicture explains itself for free.
#pragma once

#include <QDateTime>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <optional>

struct OperationSpan {
    std::size_t firstLine = 0;            // loggedLineCount() when it began
    std::optional<std::size_t> endLine;   // set when it ended; open while it runs
};

// Marks the outermost handler run; nested scopes belong to the outer operation.
class OperationScope {
public:
    OperationScope();
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

// The operation running now. Outside any scope (a handler called directly) it is the open span
// that began where the last operation ended.
std::shared_ptr<OperationSpan> currentOperation();
// The lines of `span` as logged: up to its end, or up to now while it runs.
QStringList operationLines(const OperationSpan& span);
