// The host library's fixed error values, each one object that callers recognise by
// identity. Data only: every file of the library may use them, and this one calls none.
#include "zelmun/konak/konak.h"

namespace zelmun::konak {

const sdk::Sorun ErrZamanAsimi = sdk::Sorun::Yeni("konak: zaman asimi");
const sdk::Sorun ErrGirdiKapali = sdk::Sorun::Yeni("konak: eklentinin girdisi kapatildi");
const sdk::Sorun ErrCiktiKapali = sdk::Sorun::Yeni("konak: eklentinin ciktisi kapatildi");
const sdk::Sorun ErrGidenKuyrukDolu = sdk::Sorun::Yeni("konak: geri cagridan gonderilenlerin kuyrugu dolu");
const sdk::Sorun ErrOnayCevaplandi = sdk::Sorun::Yeni("konak: onay istegi zaten cevaplandi");
const sdk::Sorun ErrProtokolSurumu = sdk::Sorun::Yeni("konak: eklenti baska bir protokol surumu konusuyor");
const sdk::Sorun ErrTanitimGecersiz = sdk::Sorun::Yeni("konak: el sikisma yaniti gecersiz");

}  // namespace zelmun::konak
