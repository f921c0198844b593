// TCP/IP address: host and port, or a URL split into its parts.
#pragma once

#include <cstdint>

#include "framework/io/AAddr.h"

namespace basalt::io::tcpip {

class AddrTcpip : public basalt::io::AAddr {
public:
    static constexpr const char CLASS_NAME[] = "AddrTcpip";

    AddrTcpip();
    explicit AddrTcpip(int32_t port);
    // Stores the URL text and splits it.
    explicit AddrTcpip(const char* url);
    AddrTcpip(const char* host, unsigned port);
    ~AddrTcpip() override = default;

    const char* getClassName() const override;
    // Answers this object for "AddrTcpip" only.
    basalt::base::IGUnk* getInterface(const char* name) override;

    void trace(basalt::logger::ILogger* log) override;
    // Host, ",", port, "," (for example "h,1430,").
    String toString() override;
    // Field 0 the host, field 1 the port; -1 for a null text, else 0.
    int parse(const char* text, basalt::logger::ILogger* log) override;

    // The stored port, or the default port of the scheme when none was given.
    int32_t getPort() const;
    void setPort(int32_t port) { port_ = port; }
    String getHost() const { return host_; }
    void setHost(const char* host) { host_ = host; }
    String getUrl() const { return url_; }
    // Stores the URL text and splits it.
    void setUrl(const char* url);
    bool isSecure() const;
    String getScheme() const { return scheme_; }
    String getLogin() const { return login_; }
    String getPassword() const { return password_; }
    int32_t getConnAttempts() const { return connAttempts_; }
    void setConnAttempts(int32_t n) { connAttempts_ = n; }
    int32_t getRetryPause() const { return retryPause_; }
    void setRetryPause(int32_t ms) { retryPause_ = ms; }

private:
    void splitUrl();

    int32_t port_ = 0;
    int32_t connAttempts_ = 0;
    int32_t retryPause_ = 1000;
    String url_;
    String host_;
    String scheme_;
    String login_;
    String password_;
};

} // namespace basalt::io::tcpip
