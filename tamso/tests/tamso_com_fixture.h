// The dialogue tests over the framed serial link: the terminal simulator
// behind the pseudo-terminal link simulator.
#pragma once

#include "tamso_e2e_fixture.h"

#include "terminal_link_sim.h"

namespace tamsoe2e {

class ComDialogueTest : public DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    ASSERT_TRUE(link.ok());
    link.setHandler(tamsosim::linkHandler(term()));
    link.start();
  }
  void TearDown() override {
    DialogueTest::TearDown();
    link.stop();
  }
  tamsolink::TerminalLinkSim link;
};

}  // namespace tamsoe2e
