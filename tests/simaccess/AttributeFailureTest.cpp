// GetAttribute's own failure path in recording mode: one error block, one
// new activation in the trace (its wrapper dropped), no GetAttribute line,
// and the wrapper going on with its own server object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SimAccessFixture.h"
#include "simaccess/SimDatabase.h"

namespace qxsim::testing {
namespace {

using ::testing::ElementsAre;

class AttributeFailureTest : public TraceFixture {
 protected:
  void SetUp() override {
    TraceFixture::SetUp();
    server_ = std::make_shared<FakeDatabase>();
    auto& s1 = server_->Add("Stream", "S1");
    s1.attributes["Temperature"] = Scalar("DOUBLE", Variant(300.15), "TEMP");
    s1.attributes["Comp"] = Vector("DOUBLE", {Variant(0.5), Variant(0.5)});
    s1.failing = {"Bad"};
    db_ = std::make_shared<SimDatabase>();
    db_->SetObject(server_, "run.pr1");
    reader_.database = db_;
    obj_ = db_->ActivateObject("Stream", "S1");
    ASSERT_TRUE(obj_);
  }

  std::shared_ptr<FakeDatabase> server_;
  std::shared_ptr<SimDatabase> db_;
  std::shared_ptr<ISimObject> obj_;
};

constexpr const char* kErrorLine =
    "     Error: The attribute (Bad) for object S1 defined on STREAM can not be accessed";
constexpr const char* kActivateLine =
    R"(<Database Function="ActivateObject" ClassName="Stream" Name="S1" Return = "True"/>)";

TEST_F(AttributeFailureTest, ServerErrorGivesEmptyOneBlockAndOneActivation) {
  EXPECT_EQ(obj_->GetAttribute("Bad"), Variant());

  const auto lines = LogLines();
  // SimFile, first activation, the refused read, then the error block and
  // the new activation.
  ASSERT_EQ(lines.size(), 7u) << LogText();
  EXPECT_EQ(lines[1], kActivateLine);
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 2, lines.end()),
              ElementsAre(R"(<Object Function="GetAttribute" ClassName="Stream" Name="S1" PropName="Bad" Index="-1" Error="440" Description="server cannot read Bad"/>)",
                          "<!--", kErrorLine, "     -->", kActivateLine));

  // The new activation's server object took no call; this wrapper's own
  // object answers the next one.
  ASSERT_EQ(server_->activated.size(), 2u);
  EXPECT_EQ(obj_->GetAttribute("Temperature"), Variant(300.15));
  EXPECT_EQ(server_->activated[0]->calls, 2);
  EXPECT_EQ(server_->activated[1]->calls, 0);
}

TEST_F(AttributeFailureTest, ValueWithoutTextFormIsHandedBackButNotTraced) {
  const Variant v = obj_->GetAttribute("Comp");  // the whole vector, no index
  ASSERT_NE(v.items(), nullptr);
  EXPECT_EQ(v.items()->size(), 2u);
  EXPECT_THAT(CommentTexts(),
              ElementsAre("     Error: The attribute (Comp) for object S1 defined on STREAM can "
                          "not be accessed"));
  EXPECT_EQ(TraceLines().back(), kActivateLine);
}

TEST_F(AttributeFailureTest, IndexThatIsNoNumberTakesTheFailurePath) {
  EXPECT_EQ(obj_->GetAttribute("Comp", Variant("first")), Variant());
  EXPECT_EQ(CommentTexts().size(), 1u);
  EXPECT_EQ(server_->activated[0]->calls, 0);
}

TEST_F(AttributeFailureTest, ErrorInsideTheFailurePathReachesTheCaller) {
  Context().currentReader = nullptr;  // the error block cannot be written
  try {
    obj_->GetAttribute("Bad");
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), err::kObjectNotSet);
  }
}

}  // namespace
}  // namespace qxsim::testing
