#include "directory/kerberos/KerberosCredentials.h"

#include "directory/kerberos/KerberosFailures.h"
#include "host/AsciiCase.h"

#include <gssapi/gssapi_krb5.h>
#include <krb5/krb5.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corv::kerberos {
namespace {

// A kept ticket is fetched anew this long before it expires, so that it does
// not run out in the middle of a bind (MIT's default allowance for clock skew).
constexpr std::chrono::seconds kRenewBeforeExpiry{300};

// ------------------------------------------------------------------ owners of krb5's handles

struct ContextFree {
    void operator()(krb5_context context) const { krb5_free_context(context); }
};
using Context = std::unique_ptr<std::remove_pointer_t<krb5_context>, ContextFree>;

// A handle that belongs to a context, released by `Release` with it.
template <class Handle, auto Release>
class Owned {
public:
    explicit Owned(krb5_context context) : context_(context) {}
    ~Owned() {
        if (handle_) Release(context_, handle_);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    Handle get() const { return handle_; }
    Handle* out() { return &handle_; }

private:
    krb5_context context_;
    Handle handle_{};
};

using Keytab = Owned<krb5_keytab, &krb5_kt_close>;
using OwnedPrincipal = Owned<krb5_principal, &krb5_free_principal>;
using Cache = Owned<krb5_ccache, &krb5_cc_close>;
using DestroyedCache = Owned<krb5_ccache, &krb5_cc_destroy>;  // a cache of our own: gone with its handle
using InitOptions = Owned<krb5_get_init_creds_opt*, &krb5_get_init_creds_opt_free>;
using Text = Owned<char*, &krb5_free_string>;
using UnparsedName = Owned<char*, &krb5_free_unparsed_name>;

std::string ErrorText(krb5_context context, krb5_error_code code) {
    const char* text = krb5_get_error_message(context, code);
    std::string copy = text ? text : "unknown Kerberos error";
    krb5_free_error_message(context, text);
    return copy;
}

Context NewContext() {
    krb5_context context = nullptr;
    if (krb5_error_code code = krb5_init_context(&context)) {
        // No context: the text comes from the library's tables alone.
        RaiseKerberosFailure("Kerberos: the Kerberos library could not start: " + ErrorText(nullptr, code) +
                             " (" + std::to_string(code) + "). Check krb5.conf (or the file KRB5_CONFIG names).");
    }
    return Context(context);
}

std::string NameOf(krb5_context context, krb5_const_principal principal) {
    UnparsedName name(context);
    if (krb5_unparse_name(context, principal, name.out()) != 0) return "?";
    return name.get();
}

std::string FullNameOf(krb5_context context, krb5_ccache cache) {
    Text name(context);
    if (krb5_cc_get_full_name(context, cache, name.out()) != 0) return {};
    return name.get();
}

// When `wanted` differs from one of `held` only in case: a sentence saying so.
std::string CaseAdvice(const std::string& wanted, const std::vector<std::string>& held) {
    for (const std::string& name : held) {
        if (name != wanted && EqualsIgnoringAsciiCase(name, wanted))
            return " Kerberos realms are case-sensitive: write " + name + ".";
    }
    return {};
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// ------------------------------------------------------------------ the keytab file

// What tells a changed keytab file from the one a kept ticket came from.
struct KeytabStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const KeytabStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

[[noreturn]] void RaiseUnreadable(const std::string& path, const std::string& why) {
    RaiseKerberosFailure("Kerberos: the keytab file " + Quoted(path) + " cannot be read: " + why +
                         ". The account that runs Corvane needs read access to it.");
}

KeytabStamp CheckKeytabFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            RaiseKerberosFailure("Kerberos: the keytab file " + Quoted(path) +
                                 " does not exist. Check the Keytab file setting.");
        RaiseUnreadable(path, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) RaiseUnreadable(path, "it is not a file");
    // Whoever reads the keytab can act as its principal: like a private key,
    // it must not be open to every user of the machine.
    if (status.st_mode & S_IROTH)
        RaiseKerberosFailure("Kerberos: the keytab file " + Quoted(path) +
                             " may be read by every user of this machine, so it is not used: whoever reads it can "
                             "act as its principal. Make it readable only by the account that runs Corvane "
                             "(chmod 600).");
    if (access(path.c_str(), R_OK) != 0) RaiseUnreadable(path, std::strerror(errno));
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// The principals of the keytab's entries, each once, in the keytab's order.
std::vector<std::string> HeldPrincipals(krb5_context context, krb5_keytab keytab, const std::string& path) {
    std::vector<std::string> names;
    krb5_kt_cursor cursor{};
    krb5_error_code code = krb5_kt_start_seq_get(context, keytab, &cursor);
    if (code == KRB5_KT_END) return names;  // an empty file
    if (code) RaiseUnreadable(path, ErrorText(context, code));
    krb5_keytab_entry entry{};
    while ((code = krb5_kt_next_entry(context, keytab, &entry, &cursor)) == 0) {
        std::string name = NameOf(context, entry.principal);
        krb5_free_keytab_entry_contents(context, &entry);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    krb5_kt_end_seq_get(context, keytab, &cursor);
    if (code != KRB5_KT_END) RaiseUnreadable(path, ErrorText(context, code));
    return names;
}

}  // namespace

// ------------------------------------------------------------------ a ticket from a keytab

// The ticket-granting ticket of a keytab's principal, in a credential cache
// of this process's memory that is destroyed with the object.
class MemoryTicket {
public:
    MemoryTicket(const std::string& keytabFile, const std::string& wanted, const KeytabStamp& stamp)
        : context_(NewContext()), cache_(context_.get()), stamp_(stamp) {
        krb5_context context = context_.get();
        Keytab keytab(context);
        if (krb5_error_code code = krb5_kt_resolve(context, ("FILE:" + keytabFile).c_str(), keytab.out()))
            RaiseUnreadable(keytabFile, ErrorText(context, code));
        const std::vector<std::string> held = HeldPrincipals(context, keytab.get(), keytabFile);
        if (held.empty())
            RaiseKerberosFailure("Kerberos: the keytab file " + Quoted(keytabFile) +
                                 " holds no keys. Export the service account's keys into it again.");

        OwnedPrincipal client(context);
        const std::string& name = wanted.empty() ? held.front() : wanted;
        if (krb5_error_code code = krb5_parse_name(context, name.c_str(), client.out()))
            RaiseKerberosFailure("Kerberos: the principal \"" + name + "\" cannot be used: " +
                                 ErrorText(context, code) + ". Write it as name@REALM.");
        principal_ = NameOf(context, client.get());
        if (std::find(held.begin(), held.end(), principal_) == held.end())
            RaiseKerberosFailure("Kerberos: the keytab file " + Quoted(keytabFile) + " holds no key for " +
                                 principal_ + "; it holds keys for " + Joined(held) +
                                 ". Set Bind DN to one of these, or leave it empty to use the first." +
                                 CaseAdvice(principal_, held));

        FailureContext about;
        about.principal = principal_;
        about.keytabFile = keytabFile;
        if (krb5_error_code code = krb5_cc_new_unique(context, "MEMORY", nullptr, cache_.out()))
            RaiseKerberosFailure(ExplainKrb5Error(code, ErrorText(context, code), about));
        InitOptions options(context);
        if (krb5_error_code code = krb5_get_init_creds_opt_alloc(context, options.out()))
            RaiseKerberosFailure(ExplainKrb5Error(code, ErrorText(context, code), about));
        // The cache is initialised for the principal and receives the ticket
        // (and the KDC's clock offset, which GSSAPI then applies too).
        krb5_get_init_creds_opt_set_out_ccache(context, options.get(), cache_.get());
        krb5_creds credentials{};
        krb5_error_code code =
            krb5_get_init_creds_keytab(context, &credentials, client.get(), keytab.get(), 0, nullptr, options.get());
        if (code) RaiseKerberosFailure(ExplainKrb5Error(code, ErrorText(context, code), about));
        expires_ = std::chrono::system_clock::from_time_t(credentials.times.endtime);
        krb5_free_cred_contents(context, &credentials);
        cacheName_ = FullNameOf(context, cache_.get());
    }
    MemoryTicket(const MemoryTicket&) = delete;
    MemoryTicket& operator=(const MemoryTicket&) = delete;

    const std::string& CacheName() const { return cacheName_; }
    const std::string& Principal() const { return principal_; }

    // Whether the ticket can serve a bind now, for the keytab file as it is now.
    bool UsableFor(const KeytabStamp& stamp) const {
        return stamp == stamp_ && std::chrono::system_clock::now() + kRenewBeforeExpiry < expires_;
    }

private:
    Context context_;
    DestroyedCache cache_;
    KeytabStamp stamp_;
    std::string principal_;
    std::string cacheName_;
    std::chrono::system_clock::time_point expires_;
};

namespace {

// The kept tickets of this process, by keytab file and principal as written.
// A MEMORY credential cache belongs to the whole process anyway; keeping its
// ticket spares the KDC a request for every search.
class TicketShelf {
public:
    static std::shared_ptr<const MemoryTicket> TicketFor(const std::string& keytabFile, const std::string& principal) {
        const KeytabStamp stamp = CheckKeytabFile(keytabFile);
        static TicketShelf shelf;
        const std::string key = keytabFile + '\n' + principal;
        {
            std::lock_guard lock(shelf.mutex_);
            auto kept = shelf.tickets_.find(key);
            if (kept != shelf.tickets_.end() && kept->second->UsableFor(stamp)) return kept->second;
        }
        // Fetched without the lock: the KDC may be slow. A bind still using
        // the replaced ticket keeps it until it is done.
        auto fresh = std::make_shared<const MemoryTicket>(keytabFile, principal, stamp);
        std::lock_guard lock(shelf.mutex_);
        shelf.tickets_[key] = fresh;
        return fresh;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const MemoryTicket>> tickets_;
};

}  // namespace

// ------------------------------------------------------------------ ClientCredentials

ClientCredentials::ClientCredentials(const ClientIdentity& identity) : keytabFile_(identity.keytabFile) {
    if (!identity.keytabFile.empty()) {
        ticket_ = TicketShelf::TicketFor(identity.keytabFile, identity.principal);
        principal_ = ticket_->Principal();
        UseCacheOnThisThread(ticket_->CacheName());
        return;
    }
    Context owner = NewContext();
    krb5_context context = owner.get();
    Cache defaultCache(context);
    if (krb5_error_code code = krb5_cc_default(context, defaultCache.out()))
        RaiseKerberosFailure(ExplainKrb5Error(code, ErrorText(context, code), FailureContext{}));
    cacheName_ = FullNameOf(context, defaultCache.get());
    FailureContext about;
    about.principal = identity.principal;
    about.cacheName = cacheName_;

    OwnedPrincipal cached(context);
    const krb5_error_code cachedCode = krb5_cc_get_principal(context, defaultCache.get(), cached.out());
    if (identity.principal.empty()) {
        if (cachedCode) RaiseKerberosFailure(ExplainKrb5Error(cachedCode, ErrorText(context, cachedCode), about));
        principal_ = NameOf(context, cached.get());
        // Named for GSSAPI too: left to itself, it may keep to a default it
        // settled on earlier in the process.
        UseCacheOnThisThread(cacheName_);
        return;
    }
    // A principal was named: the cache of the collection that holds its ticket.
    OwnedPrincipal wanted(context);
    if (krb5_error_code code = krb5_parse_name(context, identity.principal.c_str(), wanted.out()))
        RaiseKerberosFailure("Kerberos: the principal \"" + identity.principal + "\" cannot be used: " +
                             ErrorText(context, code) + ". Write it as name@REALM.");
    principal_ = NameOf(context, wanted.get());
    about.principal = principal_;
    Cache match(context);
    if (krb5_error_code code = krb5_cc_cache_match(context, wanted.get(), match.out())) {
        const std::vector<std::string> held =
            cachedCode ? std::vector<std::string>{} : std::vector<std::string>{NameOf(context, cached.get())};
        RaiseKerberosFailure(ExplainKrb5Error(KRB5_CC_NOTFOUND, ErrorText(context, code), about) +
                             CaseAdvice(principal_, held));
    }
    UseCacheOnThisThread(FullNameOf(context, match.get()));
}

void ClientCredentials::UseCacheOnThisThread(const std::string& name) {
    OM_uint32 minor = 0;
    const char* previous = nullptr;
    if (GSS_ERROR(gss_krb5_ccache_name(&minor, name.c_str(), &previous)))
        RaiseKerberosFailure("Kerberos: GSSAPI could not be pointed at the credential cache " + name + " (" +
                             std::to_string(minor) + ").");
    namedCache_ = true;
    hadPreviousName_ = previous != nullptr;
    if (previous) previousName_ = previous;  // valid only until the next call
}

ClientCredentials::~ClientCredentials() {
    if (!namedCache_) return;
    OM_uint32 minor = 0;
    gss_krb5_ccache_name(&minor, hadPreviousName_ ? previousName_.c_str() : nullptr, nullptr);
}

}  // namespace corv::kerberos
