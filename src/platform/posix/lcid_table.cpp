/*
 * Translates between POSIX locale names and Windows language identifiers through two constant
 * tables. A name loses its character set and modifier, is searched for whole in the territory
 * table, and failing that by its language part in the second table, whose bare identifiers then
 * get a default sub-language. The way back scans the territory table alone, so a name can come
 * back changed or not at all. Both tables must stay in byte order of their names, or the binary
 * search misses entries.
 */
#include "platform/posix/lcid_table.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace os::posix {
namespace {

// The name is held in place: a table of pointers would cost the program a relocation per entry
// at every start.
struct NamedId {
  // Holds at most seven characters and the NUL by which name() finds the length; a longer name in
  // a table does not compile.
  char text[8];
  std::uint16_t id;
  constexpr std::string_view name() const { return text; }
};

// Documented Windows language identifiers, sorted by name ("syr" is a whole locale name).
constexpr NamedId territories[] = {
    {"af_ZA", 0x0436},  {"am_ET", 0x045E},  {"ar_AE", 0x3801},  {"ar_BH", 0x3C01},
    {"ar_DZ", 0x1401},  {"ar_EG", 0x0C01},  {"ar_IQ", 0x0801},  {"ar_JO", 0x2C01},
    {"ar_KW", 0x3401},  {"ar_LB", 0x3001},  {"ar_LY", 0x1001},  {"ar_MA", 0x1801},
    {"ar_OM", 0x2001},  {"ar_QA", 0x4001},  {"ar_SA", 0x0401},  {"ar_SY", 0x2801},
    {"ar_TN", 0x1C01},  {"ar_YE", 0x2401},  {"as_IN", 0x044D},  {"az_AZ", 0x042C},
    {"ba_RU", 0x046D},  {"be_BY", 0x0423},  {"bg_BG", 0x0402},  {"bn_BD", 0x0845},
    {"bn_IN", 0x0445},  {"bo_CN", 0x0451},  {"br_FR", 0x047E},  {"bs_BA", 0x141A},
    {"ca_ES", 0x0403},  {"chr_US", 0x045C}, {"ckb_IQ", 0x0492}, {"cs_CZ", 0x0405},
    {"cy_GB", 0x0452},  {"da_DK", 0x0406},  {"de_AT", 0x0C07},  {"de_CH", 0x0807},
    {"de_DE", 0x0407},  {"de_LI", 0x1407},  {"de_LU", 0x1007},  {"dsb_DE", 0x082E},
    {"dv_MV", 0x0465},  {"dz_BT", 0x0C51},  {"el_GR", 0x0408},  {"en_AU", 0x0C09},
    {"en_BZ", 0x2809},  {"en_CA", 0x1009},  {"en_GB", 0x0809},  {"en_HK", 0x3C09},
    {"en_IE", 0x1809},  {"en_IN", 0x4009},  {"en_JM", 0x2009},  {"en_MY", 0x4409},
    {"en_NZ", 0x1409},  {"en_PH", 0x3409},  {"en_SG", 0x4809},  {"en_TT", 0x2C09},
    {"en_US", 0x0409},  {"en_ZA", 0x1C09},  {"en_ZW", 0x3009},  {"es_AR", 0x2C0A},
    {"es_BO", 0x400A},  {"es_CL", 0x340A},  {"es_CO", 0x240A},  {"es_CR", 0x140A},
    {"es_CU", 0x5C0A},  {"es_DO", 0x1C0A},  {"es_EC", 0x300A},  {"es_ES", 0x0C0A},
    {"es_GT", 0x100A},  {"es_HN", 0x480A},  {"es_MX", 0x080A},  {"es_NI", 0x4C0A},
    {"es_PA", 0x180A},  {"es_PE", 0x280A},  {"es_PR", 0x500A},  {"es_PY", 0x3C0A},
    {"es_SV", 0x440A},  {"es_US", 0x540A},  {"es_UY", 0x380A},  {"es_VE", 0x200A},
    {"et_EE", 0x0425},  {"eu_ES", 0x042D},  {"fa_IR", 0x0429},  {"ff_SN", 0x0867},
    {"fi_FI", 0x040B},  {"fil_PH", 0x0464}, {"fo_FO", 0x0438},  {"fr_BE", 0x080C},
    {"fr_CA", 0x0C0C},  {"fr_CH", 0x100C},  {"fr_FR", 0x040C},  {"fr_LU", 0x140C},
    {"fr_MC", 0x180C},  {"fy_NL", 0x0462},  {"ga_IE", 0x083C},  {"gd_GB", 0x0491},
    {"gl_ES", 0x0456},  {"gu_IN", 0x0447},  {"ha_NG", 0x0468},  {"he_IL", 0x040D},
    {"hi_IN", 0x0439},  {"hr_BA", 0x101A},  {"hr_HR", 0x041A},  {"hsb_DE", 0x042E},
    {"hu_HU", 0x040E},  {"hy_AM", 0x042B},  {"id_ID", 0x0421},  {"ig_NG", 0x0470},
    {"is_IS", 0x040F},  {"it_CH", 0x0810},  {"it_IT", 0x0410},  {"iu_CA", 0x045D},
    {"ja_JP", 0x0411},  {"ka_GE", 0x0437},  {"kk_KZ", 0x043F},  {"kl_GL", 0x046F},
    {"km_KH", 0x0453},  {"kn_IN", 0x044B},  {"ko_KR", 0x0412},  {"kok_IN", 0x0457},
    {"ks_IN", 0x0460},  {"ky_KG", 0x0440},  {"lb_LU", 0x046E},  {"lo_LA", 0x0454},
    {"lt_LT", 0x0427},  {"lv_LV", 0x0426},  {"mi_NZ", 0x0481},  {"mk_MK", 0x042F},
    {"ml_IN", 0x044C},  {"mn_MN", 0x0450},  {"mni_IN", 0x0458}, {"mr_IN", 0x044E},
    {"ms_BN", 0x083E},  {"ms_MY", 0x043E},  {"mt_MT", 0x043A},  {"my_MM", 0x0455},
    {"nb_NO", 0x0414},  {"ne_IN", 0x0861},  {"ne_NP", 0x0461},  {"nl_BE", 0x0813},
    {"nl_NL", 0x0413},  {"nn_NO", 0x0814},  {"nso_ZA", 0x046C}, {"oc_FR", 0x0482},
    {"om_ET", 0x0472},  {"or_IN", 0x0448},  {"pa_IN", 0x0446},  {"pa_PK", 0x0846},
    {"pap_AW", 0x0479}, {"pap_CW", 0x0479}, {"pl_PL", 0x0415},  {"ps_AF", 0x0463},
    {"pt_BR", 0x0416},  {"pt_PT", 0x0816},  {"quz_PE", 0x0C6B}, {"rm_CH", 0x0417},
    {"ro_RO", 0x0418},  {"ru_RU", 0x0419},  {"rw_RW", 0x0487},  {"sa_IN", 0x044F},
    {"sah_RU", 0x0485}, {"sd_IN", 0x0459},  {"se_FI", 0x0C3B},  {"se_NO", 0x043B},
    {"se_SE", 0x083B},  {"si_LK", 0x045B},  {"sk_SK", 0x041B},  {"sl_SI", 0x0424},
    {"so_SO", 0x0477},  {"sq_AL", 0x041C},  {"sr_ME", 0x301A},  {"sr_RS", 0x281A},
    {"st_ZA", 0x0430},  {"sv_FI", 0x081D},  {"sv_SE", 0x041D},  {"sw_KE", 0x0441},
    {"syr", 0x045A},    {"ta_IN", 0x0449},  {"ta_LK", 0x0849},  {"te_IN", 0x044A},
    {"tg_TJ", 0x0428},  {"th_TH", 0x041E},  {"ti_ER", 0x0873},  {"ti_ET", 0x0473},
    {"tk_TM", 0x0442},  {"tn_BW", 0x0832},  {"tn_ZA", 0x0432},  {"tr_TR", 0x041F},
    {"ts_ZA", 0x0431},  {"tt_RU", 0x0444},  {"ug_CN", 0x0480},  {"uk_UA", 0x0422},
    {"ur_IN", 0x0820},  {"ur_PK", 0x0420},  {"uz_UZ", 0x0443},  {"ve_ZA", 0x0433},
    {"vi_VN", 0x042A},  {"wo_SN", 0x0488},  {"xh_ZA", 0x0434},  {"yi_US", 0x043D},
    {"yo_NG", 0x046A},  {"zh_CN", 0x0804},  {"zh_HK", 0x0C04},  {"zh_MO", 0x1404},
    {"zh_SG", 0x1004},  {"zh_TW", 0x0404},  {"zu_ZA", 0x0435},
};

// Primary language identifiers, sorted by name.
constexpr NamedId languages[] = {
    {"af", 0x36},  {"am", 0x5E},  {"ar", 0x01},  {"as", 0x4D},  {"az", 0x2C}, {"ba", 0x6D},
    {"be", 0x23},  {"bg", 0x02},  {"bn", 0x45},  {"bo", 0x51},  {"br", 0x7E}, {"bs", 0x1A},
    {"ca", 0x03},  {"chr", 0x5C}, {"ckb", 0x92}, {"co", 0x83},  {"cs", 0x05}, {"cy", 0x52},
    {"da", 0x06},  {"de", 0x07},  {"dsb", 0x2E}, {"dv", 0x65},  {"el", 0x08}, {"en", 0x09},
    {"es", 0x0A},  {"et", 0x25},  {"eu", 0x2D},  {"fa", 0x29},  {"ff", 0x67}, {"fi", 0x0B},
    {"fil", 0x64}, {"fo", 0x38},  {"fr", 0x0C},  {"fy", 0x62},  {"ga", 0x3C}, {"gd", 0x91},
    {"gl", 0x56},  {"gu", 0x47},  {"ha", 0x68},  {"haw", 0x75}, {"he", 0x0D}, {"hi", 0x39},
    {"hr", 0x1A},  {"hsb", 0x2E}, {"hu", 0x0E},  {"hy", 0x2B},  {"id", 0x21}, {"ig", 0x70},
    {"ii", 0x78},  {"is", 0x0F},  {"it", 0x10},  {"iu", 0x5D},  {"ja", 0x11}, {"ka", 0x37},
    {"kk", 0x3F},  {"kl", 0x6F},  {"km", 0x53},  {"kn", 0x4B},  {"ko", 0x12}, {"kok", 0x57},
    {"ks", 0x60},  {"ky", 0x40},  {"la", 0x76},  {"lb", 0x6E},  {"lo", 0x54}, {"lt", 0x27},
    {"lv", 0x26},  {"mi", 0x81},  {"mk", 0x2F},  {"ml", 0x4C},  {"mn", 0x50}, {"mni", 0x58},
    {"mr", 0x4E},  {"ms", 0x3E},  {"mt", 0x3A},  {"my", 0x55},  {"nb", 0x14}, {"ne", 0x61},
    {"nl", 0x13},  {"nn", 0x14},  {"no", 0x14},  {"nso", 0x6C}, {"oc", 0x82}, {"om", 0x72},
    {"or", 0x48},  {"pa", 0x46},  {"pap", 0x79}, {"pl", 0x15},  {"ps", 0x63}, {"pt", 0x16},
    {"quz", 0x6B}, {"rm", 0x17},  {"ro", 0x18},  {"ru", 0x19},  {"rw", 0x87}, {"sa", 0x4F},
    {"sah", 0x85}, {"sd", 0x59},  {"se", 0x3B},  {"si", 0x5B},  {"sk", 0x1B}, {"sl", 0x24},
    {"so", 0x77},  {"sq", 0x1C},  {"sr", 0x1A},  {"st", 0x30},  {"sv", 0x1D}, {"sw", 0x41},
    {"syr", 0x5A}, {"ta", 0x49},  {"te", 0x4A},  {"tg", 0x28},  {"th", 0x1E}, {"ti", 0x73},
    {"tk", 0x42},  {"tn", 0x32},  {"tr", 0x1F},  {"ts", 0x31},  {"tt", 0x44}, {"tzm", 0x5F},
    {"ug", 0x80},  {"uk", 0x22},  {"ur", 0x20},  {"uz", 0x43},  {"ve", 0x33}, {"vi", 0x2A},
    {"wo", 0x88},  {"xh", 0x34},  {"yi", 0x3D},  {"yo", 0x6A},  {"zh", 0x04}, {"zu", 0x35},
};

// A Windows language identifier keeps the primary language in its low ten bits and the
// sub-language above them, so Japanese, 0x11, becomes 0x0411.
constexpr Lcid sublang_default = 0x01;

// Returns a pointer into the table, or null when no entry has exactly this name.
template <std::size_t N>
const NamedId* find(const NamedId (&table)[N], std::string_view name) {
  // Entries must be ordered by character code, where an underscore comes before the lower-case
  // letters: mn_MN stands before mni_IN, and fi_FI before fil_PH.
  auto found = std::lower_bound(
      std::begin(table), std::end(table), name,
      [](const NamedId& entry, std::string_view key) { return entry.name() < key; });
  // The search stops at the first entry not less than the key, which may be another name (de_BE
  // stops at de_CH) or the end, which must be ruled out before the entry is read.
  return found != std::end(table) && found->name() == name ? found : nullptr;
}

}  // namespace

// Every path gives a non-zero value, which GetUserDefaultLCID relies on when it takes 0 to mean
// not yet read. An empty name matches no entry and ends as the custom identifier.
Lcid lcid_of_locale_name(std::string_view name) {
  // Without either mark, find_first_of gives npos and the whole name is kept. The cut comes before
  // the comparisons so that C.UTF-8 counts as C.
  name = name.substr(0, name.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return lcid_invariant;
  // The whole name goes first because the territory can choose another sub-language: de_AT is
  // 0x0C07, while de alone would give 0x0407.
  if (const NamedId* entry = find(territories, name)) return entry->id;
  // A name without an underscore is kept whole, so plain ja is found too. For no_NO the language
  // gives 0x14 and the result is 0x0414, which locale_name_of_lcid turns into nb_NO.
  if (const NamedId* entry = find(languages, name.substr(0, name.find('_'))))
    return (sublang_default << 10) | entry->id;
  return lcid_custom_unspecified;
}

// The view points at constant data and stays valid for the whole run. An identifier made from a
// language alone may have no entry: co gives 0x0483, which comes back empty.
std::string_view locale_name_of_lcid(Lcid lcid) {
  // Windows keeps the sort order above the low 16 bits, so 0x00010411 still means ja_JP.
  if ((lcid & 0xFFFF) == lcid_invariant) return "C";
  // The table is ordered by name, so an identifier needs a plain scan. The first of two equal
  // identifiers wins: 0x0479 gives pap_AW.
  for (const NamedId& entry : territories)
    if (entry.id == (lcid & 0xFFFF)) return entry.name();
  return {};
}

}  // namespace os::posix
