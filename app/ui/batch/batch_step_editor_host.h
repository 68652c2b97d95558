#pragma once

// What the step editor's tab contents need of the workspace that holds them
// besides its state: the registry of their text fields, the layout, the
// operation change (which moves the focus) and the folder dialog of the
// Select buttons.

#include "batch/batch_workspace_state.h"

#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>

namespace cirrodesk {

class BatchInlineFields;

// The endpoint a Select button fills.
enum class BatchEndpointField { src, dst, single };

class BatchStepEditorHost {
public:
    virtual BatchInlineFields& inlineFields() = 0;
    virtual bool isCompactLayout() const = 0;
    // Gives the selected step another operation and puts the focus on its
    // name.
    virtual void changeOperation(BatchStepType type) = 0;
    // Asks for a folder and writes it into the endpoint of the step.
    virtual void browseEndpoint(const QString& stepId, BatchEndpointField field) = 0;

protected:
    ~BatchStepEditorHost() = default;
};

// The state and the host as a tab content holds them: false once the
// workspace is gone, and then every call does nothing.
class BatchStepEditorLink {
public:
    BatchStepEditorLink() = default;
    BatchStepEditorLink(BatchWorkspaceState* state, BatchStepEditorHost* host)
        : _state(state)
        , _host(host)
    {
    }

    explicit operator bool() const { return !_state.isNull(); }
    BatchWorkspaceState* state() const { return _state.data(); }

    QList<BatchEditorStep> steps() const { return _state ? _state->steps() : QList<BatchEditorStep>(); }
    int selectedStepIndex() const { return _state ? _state->selectedStepIndex() : 0; }
    QSet<QString> configuredRemotes() const { return _state ? _state->configuredRemotes() : QSet<QString>(); }
    void editStep(const QString& stepId, const std::function<void(BatchEditorStep&)>& change) const
    {
        if (_state)
            _state->editStep(stepId, change);
    }
    // The registry of the text fields; only while the link holds.
    BatchInlineFields& inlineFields() const { return _host->inlineFields(); }
    bool isCompactLayout() const { return _state && _host->isCompactLayout(); }
    void changeOperation(BatchStepType type) const
    {
        if (_state)
            _host->changeOperation(type);
    }
    void browseEndpoint(const QString& stepId, BatchEndpointField field) const
    {
        if (_state)
            _host->browseEndpoint(stepId, field);
    }

private:
    QPointer<BatchWorkspaceState> _state;
    BatchStepEditorHost* _host = nullptr;
};

} // namespace cirrodesk
