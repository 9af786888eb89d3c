/*
 * ServiceViews passes each call it overrides to each of its views in list order, handing every
 * view the same argument objects. It holds plain pointers and owns none of the views. The views
 * run one after another on the caller's thread. A later view sees a call only after the views
 * before it have returned from it.
 */
#pragma once

#include <vector>

#include "terminal/service_view.h"

namespace terminal {

// Hands every call of the core to several views in the order they were given: the window or the
// headless front first, then observers such as the web console. The views must outlive it.
class ServiceViews final : public ServiceView {
public:
    // The list is copied as given. Duplicates stay, so a view listed twice receives each call
    // twice.
    ServiceViews(std::initializer_list<ServiceView*> views) : m_views(views) {}
    explicit ServiceViews(std::vector<ServiceView*> views) : m_views(std::move(views)) {}

    void logAppended(const std::string& line) override { each(&ServiceView::logAppended, line); }
    void logEntryAppended(const LogEntry& entry) override { each(&ServiceView::logEntryAppended, entry); }
    void indicatorChanged(Indicator i, IndicatorState s) override { each(&ServiceView::indicatorChanged, i, s); }
    void networkConfigShown(const NetworkFields& f) override { each(&ServiceView::networkConfigShown, f); }
    void updateConfigShown(const UpdateFields& f) override { each(&ServiceView::updateConfigShown, f); }
    void parametersShown(const ParamFields& f) override { each(&ServiceView::parametersShown, f); }
    void terminalsRefreshed(const std::vector<std::string>& rows, int selectedRow) override {
        each(&ServiceView::terminalsRefreshed, rows, selectedRow);
    }
    void startEnabledChanged(bool enabled) override { each(&ServiceView::startEnabledChanged, enabled); }
    void terminalRefreshStarted() override { each(&ServiceView::terminalRefreshStarted); }
    void currencyLoaded(const std::string& currency) override { each(&ServiceView::currencyLoaded, currency); }
    void languageLoaded(const LanguageTexts& texts) override { each(&ServiceView::languageLoaded, texts); }
    void priceTableChanged() override { each(&ServiceView::priceTableChanged); }
    void loadStarted(LoadTrigger trigger) override { each(&ServiceView::loadStarted, trigger); }
    void loadFinished(const LoadReport& report) override { each(&ServiceView::loadFinished, report); }
    void queryAnswered(int32_t tcid, std::string_view code, bool found) override {
        each(&ServiceView::queryAnswered, tcid, code, found);
    }
    void networkConfigReceived(int32_t tcid, const NetworkFields& f) override {
        each(&ServiceView::networkConfigReceived, tcid, f);
    }
    void updateConfigReceived(int32_t tcid, const UpdateFields& f) override {
        each(&ServiceView::updateConfigReceived, tcid, f);
    }
    void parametersReceived(int32_t tcid, const ParamFields& f) override {
        each(&ServiceView::parametersReceived, tcid, f);
    }
    void responseReceived(int32_t tcid, int32_t code, int32_t status) override {
        each(&ServiceView::responseReceived, tcid, code, status);
    }
    void quitRequested() override { each(&ServiceView::quitRequested); }

private:
    // Params comes from the member's signature and Args from the call site, so they are deduced
    // apart and need not match exactly. For example, the int32_t tcid argument meets the member's
    // int32_t parameter, and a const NetworkFields& meets its reference parameter, without one
    // pack having to fit both.
    template <class... Params, class... Args>
    void each(void (ServiceView::*call)(Params...), Args&&... args) {
        // Arguments go out as lvalues and are never moved. A view taking a parameter by value
        // receives its own copy, and later views still see the unchanged original.
        for (ServiceView* view : m_views) (view->*call)(args...);
    }

    std::vector<ServiceView*> m_views;
};

}  // namespace terminal
