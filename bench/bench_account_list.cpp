// SPDX-License-Identifier: GPL-3.0-or-later
// One tick of the account list with 1,000 accounts (goal: under 2 ms), against the bare
// work of the tick: one currentCode per account.
#include "app/AccountListModel.h"
#include "core/Totp.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using tallowin::Account;
using tallowin::AccountListModel;
using tallowin::Date;

std::vector<Account> accounts(std::size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::mt19937 random(7);
    std::vector<Account> result;
    for (std::size_t i = 0; i < count; ++i) {
        Account account;
        account.issuer = "Service " + std::to_string(i);
        account.label = "user" + std::to_string(i) + "@example.com";
        for (int c = 0; c < 32; ++c) {
            account.secret.push_back(kAlphabet[random() % 32]);
        }
        account.algorithm =
            i % 3 == 0 ? tallowin::OTPAlgorithm::sha256 : tallowin::OTPAlgorithm::sha1;
        account.period = i % 5 == 0 ? 60 : 30;
        result.push_back(std::move(account));
    }
    return result;
}

constexpr double kStart = 1772720100;

/// Baseline: the codes alone.
void BM_CurrentCodes(benchmark::State& state) {
    const std::vector<Account> list = accounts(static_cast<std::size_t>(state.range(0)));
    double t = kStart;
    for (auto _ : state) {
        t += 1;
        for (const Account& account : list) {
            benchmark::DoNotOptimize(tallowin::currentCode(account, Date::fromUnix(t)));
        }
    }
}
BENCHMARK(BM_CurrentCodes)->Arg(1000)->Unit(benchmark::kMillisecond);

/// A tick with every row on screen: the new instant, then every row reads what it shows
/// (code, grouped code, ring, warning and its accessible name).
void BM_TickAllRowsShown(benchmark::State& state) {
    AccountListModel model;
    model.setAccounts(accounts(static_cast<std::size_t>(state.range(0))));
    const QList<int> roles = {AccountListModel::GroupedCodeRole, AccountListModel::FractionRole,
                              AccountListModel::WarningRole, AccountListModel::AccessibleNameRole};
    double t = kStart;
    for (auto _ : state) {
        t += 1;
        model.setNow(Date::fromUnix(t));
        for (int row = 0; row < model.count(); ++row) {
            const QModelIndex index = model.index(row);
            for (const int role : roles) {
                benchmark::DoNotOptimize(model.data(index, role));
            }
        }
    }
}
BENCHMARK(BM_TickAllRowsShown)->Arg(1000)->Unit(benchmark::kMillisecond);

/// The tick itself, before anything draws: the new instant and one change signal.
void BM_TickUpdate(benchmark::State& state) {
    AccountListModel model;
    model.setAccounts(accounts(static_cast<std::size_t>(state.range(0))));
    double t = kStart;
    for (auto _ : state) {
        t += 1;
        model.setNow(Date::fromUnix(t));
    }
}
BENCHMARK(BM_TickUpdate)->Arg(1000)->Unit(benchmark::kMicrosecond);

/// The usual tick: 1,000 rows in the list, a window's worth (12) on screen.
void BM_TickTwelveRowsShown(benchmark::State& state) {
    AccountListModel model;
    model.setAccounts(accounts(static_cast<std::size_t>(state.range(0))));
    double t = kStart;
    for (auto _ : state) {
        t += 1;
        model.setNow(Date::fromUnix(t));
        for (int row = 0; row < 12; ++row) {
            const QModelIndex index = model.index(row);
            benchmark::DoNotOptimize(model.data(index, AccountListModel::GroupedCodeRole));
            benchmark::DoNotOptimize(model.data(index, AccountListModel::FractionRole));
            benchmark::DoNotOptimize(model.data(index, AccountListModel::AccessibleNameRole));
        }
    }
}
BENCHMARK(BM_TickTwelveRowsShown)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
