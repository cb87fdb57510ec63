#pragma once
// The host control dialogue played by a loopback host against the real host-link server,
// on the simulated machine loaded through the command tests' loading client: the host's
// side of the wire, the operator program's sink of the host-data events and the fixture
// that starts the server under the host's control and connects the host.

#include "loading_client.h"

#include "comrt/registry.h"
#include "engine/host/host_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace carriertest {

// A message as the host sees it: the name and the items in order (element name, text).
struct HostMessage {
    std::string name;
    std::vector<std::pair<std::string, std::string>> items;
    std::string item(const std::string& element) const
    {
        for (const auto& [n, t] : items)
            if (n == element) return t;
        return "<none>";
    }
    std::vector<std::string> itemNames() const
    {
        std::vector<std::string> names;
        for (const auto& it : items) names.push_back(it.first);
        return names;
    }
};

inline std::string messageText(const std::string& name, const std::vector<std::pair<std::string, std::string>>& items = {})
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Messages><Message name=\"" + name + "\">";
    for (const auto& [element, value] : items) text += "<" + element + ">" + value + "</" + element + ">";
    return text + "</Message></Messages>";
}

// The host: a loopback client that frames its texts as the machine does and waits for the
// machine's messages in poll() with a bound.
class TestHost {
public:
    ~TestHost()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool connect(int32_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    bool send(const std::string& text)
    {
        const uint32_t length = static_cast<uint32_t>(text.size());
        std::string frame(reinterpret_cast<const char*>(&length), 4);
        frame += text;
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }
    // The next message, or nothing when none came within the bound.
    std::optional<HostMessage> receive(std::chrono::milliseconds bound = std::chrono::seconds(60))
    {
        std::string lengthBytes;
        if (!read(lengthBytes, 4, bound)) return std::nullopt;
        uint32_t length = 0;
        std::memcpy(&length, lengthBytes.data(), 4);
        std::string text;
        if (!read(text, length, bound)) return std::nullopt;
        pugi::xml_document doc;
        if (!doc.load_string(text.c_str())) return HostMessage{"<not XML>", {}};
        pugi::xml_node message = doc.document_element().child("Message");
        HostMessage m{message.attribute("name").value(), {}};
        for (pugi::xml_node item : message.children())
            if (item.type() == pugi::node_element) m.items.emplace_back(item.name(), item.text().get());
        return m;
    }
    // No message comes within a short while.
    bool silent() { return !receive(std::chrono::milliseconds(200)); }

private:
    bool read(std::string& out, size_t count, std::chrono::milliseconds bound)
    {
        out.clear();
        while (out.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, std::min(sizeof buffer, count - out.size()), 0);
            if (n <= 0) return false;
            out.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    int m_fd = -1;
};

// The controller's host-data events as the operator program receives them.
class HostSink final : public _IAppControllerEventsSink {
public:
    HRESULT RunDataSC(VARIANT_BOOL sub1, VARIANT_BOOL pickup, VARIANT_BOOL wc, BSTR subID, VARIANT_BOOL bond1) override
    {
        auto f = [](VARIANT_BOOL b) { return b ? std::string("1") : std::string("0"); };
        runData.push_back(f(sub1) + f(pickup) + f(wc) + " " + comrt::utf8FromBstr(subID) + " " + f(bond1));
        return S_OK;
    }
    HRESULT LoadBondSC(BSTR subID) override
    {
        loadBond.push_back(comrt::utf8FromBstr(subID));
        return S_OK;
    }
    std::vector<std::string> runData;
    std::vector<std::string> loadBond;
};

class HostDialogueTest : public LoadingClientTest {
protected:
    void SetUp() override
    {
        LoadingClientTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(comrt::updateRegistry([&](comrt::Registry& r) {
            const std::string key = std::string("HKEY_LOCAL_MACHINE\\") + kHostLinkKey;
            r.setValue(key, kHostPortValue, "0");
            r.setValue(key, kBarcodeWaitValue, m_barcodeWaitSeconds);
        }));
        ASSERT_EQ(comrt::advise(m_controller.get(), _IAppControllerEvents::iid, m_host->identity(), &m_hostCookie),
                  S_OK);
        ASSERT_NE(waferRecipe(), nullptr);
        setParam(m_engine->m_params, "Controlled by SC", "Enabled");
        m_engine->putSCControl(1);
        ASSERT_EQ(m_engine->startSocketConnection(), 1);
        ASSERT_GT(m_engine->hostLink().boundPort(), 0);
        ASSERT_TRUE(m_peer.connect(m_engine->hostLink().boundPort()));
    }
    void TearDown() override
    {
        if (m_engine) (void)m_engine->CloseServer();
        if (m_hostCookie) comrt::unadvise(m_controller.get(), _IAppControllerEvents::iid, std::exchange(m_hostCookie, 0));
        LoadingClientTest::TearDown();
    }

    bool stateBecomes(int32_t state)
    {
        return runUntil([&] { return m_engine->dialogueState() == state; });
    }
    // The host chooses application "A" and confirms it: state 8.
    void confirmedApplication()
    {
        ASSERT_TRUE(m_peer.send(messageText("ApplicationToRun", {{"AppName", "A"}})));
        std::optional<HostMessage> checksums = m_peer.receive();
        ASSERT_TRUE(checksums);
        ASSERT_EQ(checksums->name, "ApplicationCheckSum");
        ASSERT_TRUE(m_peer.send(messageText("ConfirmApplication", {{"IsConfirmed", "true"}})));
        ASSERT_TRUE(stateBecomes(8));
    }
    void runningData(const char* cassetteNew, const char* substrateId)
    {
        ASSERT_TRUE(m_peer.send(messageText("RunningData", {{"IsSubstrateNew", "true"},
                                                            {"IsPickupNew", "false"},
                                                            {"IsInPWaferCassetteNew", cassetteNew},
                                                            {"SubstrateId", substrateId}})));
    }

    // The barcode wait setting, in seconds of the system.
    std::string m_barcodeWaitSeconds = "10";
    comrt::ComPtr<HostSink> m_host = comrt::make<HostSink>();
    uint32_t m_hostCookie = 0;
    TestHost m_peer;
};

}  // namespace carriertest
