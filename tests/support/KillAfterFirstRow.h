#pragma once
// The libldap client, wrapped only to pull the plug at a chosen moment: `kill`
// runs once, when the caller moves past the first row of a search, that is
// after the first page has arrived and before the last one has.
//
//   auto client = std::make_shared<KillAfterFirstRow>([&server] { server.Kill(); });

#include "directory/DirectoryClient.h"
#include "directory/openldap/Client.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace corv::test {

class KillAfterFirstRow : public DirectoryClient {
public:
    explicit KillAfterFirstRow(std::function<void()> kill) : kill_(std::move(kill)) {}

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        return std::make_unique<Rows>(inner_->Search(request), *this);
    }

    int rowsHandedOver = 0;

private:
    class Rows : public DirectoryRows {
    public:
        Rows(std::unique_ptr<DirectoryRows> inner, KillAfterFirstRow& owner) : inner_(std::move(inner)), owner_(owner) {}
        bool AtEnd() override { return inner_->AtEnd(); }
        void MoveNext() override {
            if (owner_.rowsHandedOver++ == 0) owner_.kill_();
            inner_->MoveNext();
        }
        const std::vector<DirectoryField>& Fields() override { return inner_->Fields(); }
        void Close() override { inner_->Close(); }

    private:
        std::unique_ptr<DirectoryRows> inner_;
        KillAfterFirstRow& owner_;
    };

    std::shared_ptr<DirectoryClient> inner_ = MakeOpenLdapClient();
    std::function<void()> kill_;
};

}  // namespace corv::test
